// FileReader, TarFileReader and the input selection rule, on real files,
// pipes on standard input and tar containers built here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/readers/FileReader.h"
#include "engine/readers/InputSelect.h"
#include "engine/readers/TarFileReader.h"
#include "tests/support/RunProgram.h"

using namespace vexlin;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

namespace {

// Runs the readers against real descriptors: Pattern makes test bytes, Tar wraps them in a
// container, StdinPipe feeds them through standard input, and ReadAll drains a reader so the
// result can be compared with the source. The selection tests go through OpenInput and
// TellInputKind, which choose between a program stream and a TyStream from the first bytes. The
// fixture gives each test its own directory and calls ResetEngine on both sides of it, since a
// failed write leaves runFlag at 0 in the engine that the tests share.
class Readers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetEngine();
        // The process id and the test's name keep test programs running at the same time out of
        // each other's files.
        dir = fs::temp_directory_path() / ("vexlin_readers_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        fs::remove_all(dir);
        ResetEngine();
    }
    std::string file(const std::string& name, const Bytes& bytes)
    {
        std::string path = (dir / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a reader opens the path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    fs::path dir;
};

// Byte i is seed + 7i + i/256, modulo 256. The last term keeps the pattern from repeating every
// 256 bytes: with seed 3, byte 0 is 3 but byte 256 is 4, so data read from a wrong offset shows up
// in a comparison.
Bytes Pattern(size_t size, uint8_t seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

// A tar header with the size field in octal, as tar writes it.
Bytes TarHeader(const char* name, uint64_t size)
{
    // Fields not set below stay zero, the checksum among them, so these containers suit only a
    // reader that does not insist on it.
    Bytes header(512, 0);
    std::snprintf(reinterpret_cast<char*>(header.data()), 100, "%s", name);
    // Eleven octal digits and a NUL fill the 12 bytes of the field: 2000 becomes 00000003720. A
    // number with more digits keeps only its first eleven.
    std::snprintf(reinterpret_cast<char*>(header.data()) + 124, 12, "%011llo", static_cast<unsigned long long>(size));
    header[156] = '0';
    return header;
}

// A container of members with the given contents, each padded to 512.
Bytes Tar(const std::vector<Bytes>& members)
{
    Bytes tar;
    int index = 0;
    for (const auto& member : members) {
        Bytes header = TarHeader(("part" + std::to_string(index++)).c_str(), member.size());
        tar.insert(tar.end(), header.begin(), header.end());
        tar.insert(tar.end(), member.begin(), member.end());
        // Rounds the whole container up to a block: a header and 1 byte make 513, which becomes
        // 1024, while a header and 512 bytes are 1024 already and gain nothing.
        tar.resize((tar.size() + 511) / 512 * 512, 0);
    }
    tar.resize(tar.size() + 1024, 0); // end of archive
    return tar;
}

// Stops at the end of the data and at an error code alike, so a caller sees a failed read only as
// missing bytes.
Bytes ReadAll(FileReader& reader, int piece)
{
    Bytes all;
    Bytes buffer(static_cast<size_t>(piece));
    for (;;) {
        int count = reader.read(buffer.data(), piece);
        if (count <= 0)
            break;
        all.insert(all.end(), buffer.begin(), buffer.begin() + count);
    }
    return all;
}

// Puts the read end of a pipe on standard input while it lives; a thread
// writes `bytes` into the pipe in small pieces.
class StdinPipe {
public:
    explicit StdinPipe(Bytes bytes) : bytes_(std::move(bytes))
    {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        // Keeps the real standard input for the destructor to put back.
        saved_ = ::dup(STDIN_FILENO);
        ::dup2(fds[0], STDIN_FILENO);
        ::close(fds[0]);
        // The writing needs its own thread: a pipe holds far less than the test data, so a write
        // from the test's thread would block before a reader got its turn. Pieces of at most 1000
        // bytes also make short reads likely. The thread uses bytes_ through this, so it starts
        // after bytes_ is filled, and closing the write end at the finish gives the reader its end
        // of file.
        writer_ = std::thread([this, out = fds[1]] {
            for (size_t done = 0; done < bytes_.size();) {
                size_t piece = std::min<size_t>(1000, bytes_.size() - done);
                ssize_t count = ::write(out, bytes_.data() + done, piece);
                if (count <= 0)
                    break;
                done += static_cast<size_t>(count);
            }
            ::close(out);
        });
    }
    ~StdinPipe()
    {
        // Waits until the last byte is in the pipe, so a test must read nearly everything before
        // this object goes, or the writer stays blocked and the join with it.
        writer_.join();
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }

private:
    Bytes bytes_;
    int saved_;
    std::thread writer_;
};

} // namespace

TEST_F(Readers, FileReaderReadsWritesAndSeeks)
{
    FileReader reader;
    uint8_t buffer[16];
    // A reader that is not open answers each call with its own code: -2 for read and write, 0 for
    // seek, -1 for tell.
    EXPECT_EQ(reader.read(buffer, 16), -2);
    EXPECT_EQ(reader.write(buffer, 16), -2);
    EXPECT_EQ(reader.seek(5), 0);
    EXPECT_EQ(reader.tell(), -1);
    EXPECT_EQ(reader.bytesRead, 0u);

    std::string out = (dir / "out.bin").string();
    ASSERT_EQ(reader.open(out.c_str(), "wb"), 1);
    EXPECT_EQ(reader.mode, 2);
    EXPECT_STREQ(reader.path, out.c_str());
    // The refused second open leaves the first one in place, as the writes that follow show.
    EXPECT_EQ(reader.open(out.c_str(), "wb"), 0); // already open
    Bytes data = Pattern(1000, 3);
    EXPECT_EQ(reader.write(data.data(), 1000), 1000);
    // writeAll answers 0 for success where write gives the count. Both add to totalWritten, hence
    // 2000.
    EXPECT_EQ(reader.writeAll(data.data(), 1000), 0);
    EXPECT_EQ(reader.totalWritten(), 2000u);
    reader.close();
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.mode, -1);
    EXPECT_STREQ(reader.path, "");

    ASSERT_EQ(reader.open(out.c_str(), "rb"), 1);
    EXPECT_EQ(reader.mode, 1);
    // The file holds the 1000 bytes twice, so 1990 is byte 990 of the second copy and only 10 of
    // the 16 bytes asked for are left.
    EXPECT_EQ(reader.seek(1990), 1990);
    EXPECT_EQ(reader.read(buffer, 16), 10);
    EXPECT_EQ(std::memcmp(buffer, data.data() + 990, 10), 0);
    EXPECT_EQ(reader.read(buffer, 16), 0);
    EXPECT_EQ(reader.tell(), 2000);
    // Only bytes delivered count: the seek moved the position to 1990 but added nothing here.
    EXPECT_EQ(reader.totalRead(), 10u);

    FileReader missing;
    EXPECT_EQ(missing.open((dir / "none").c_str(), "rb"), 0);
    EXPECT_FALSE(missing.isOpen());
    EXPECT_EQ(missing.mode, -1);
}

TEST_F(Readers, FileReaderOffsetsBeyondFourGiB)
{
    // A sparse file of 5 GiB with a marker past the 4 GiB line.
    std::string path = (dir / "large.ty").string();
    // This is 4295360529. Cut to 32 bits it would be 393233, which lies in the hole of the file
    // and reads as zeros, so a narrowed offset cannot find the marker.
    const int64_t markerOffset = (int64_t{1} << 32) + 131072 * 3 + 17;
    {
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Growing the file this way writes no data, so on a file system with sparse files the 5
        // GiB take up almost no space.
        ASSERT_EQ(::ftruncate(fd, int64_t{5} << 30), 0);
        const char marker[] = "past four gigabytes";
        // sizeof counts the closing NUL, 20 bytes in all, which is why the text read back can be
        // compared as a string.
        ASSERT_EQ(::pwrite(fd, marker, sizeof marker, markerOffset), static_cast<ssize_t>(sizeof marker));
        ::close(fd);
    }
    FileReader reader;
    ASSERT_EQ(reader.open(path.c_str(), "rb"), 1);
    EXPECT_EQ(reader.seek(markerOffset), markerOffset);
    char text[20] = {};
    EXPECT_EQ(reader.read(reinterpret_cast<uint8_t*>(text), 20), 20);
    EXPECT_STREQ(text, "past four gigabytes");
    EXPECT_EQ(reader.tell(), markerOffset + 20);
    EXPECT_EQ(reader.seek((int64_t{5} << 30) - 4), (int64_t{5} << 30) - 4);
    uint8_t tail[8];
    EXPECT_EQ(reader.read(tail, 8), 4);
}

TEST_F(Readers, FailedWritesAreReported)
{
    FileReader full;
    // This Linux device opens normally and fails every write with "no space left", so the error
    // comes from the write and not from the open.
    ASSERT_EQ(full.open("/dev/full", "wb"), 1);
    MessageRecorder recorder;
    Bytes data(4096, 1);
    EXPECT_EQ(full.writeAll(data.data(), data.size()), -1);
    EXPECT_EQ(recorder.text(), "Error writing /dev/full: No space left on device\n");
    // A failed writeAll reports the error and also clears the engine's run flag.
    EXPECT_EQ(engine().runFlag.load(), 0);
}

TEST_F(Readers, DashReadsStandardInputInWholeChunks)
{
    // Two whole chunks and 100 bytes, so the reads give 131072, 131072, 100 and then 0.
    Bytes data = Pattern(131072 * 2 + 100, 9);
    // Declared before the reader, so the reader is destroyed first and standard input is put back
    // after it.
    StdinPipe pipe(data);
    FileReader reader;
    ASSERT_EQ(reader.open("-", "rb"), 1);
    Bytes chunk(131072);
    // The pipe delivers the chunk in pieces; the read waits for all of it.
    EXPECT_EQ(reader.read(chunk.data(), 131072), 131072);
    EXPECT_TRUE(std::equal(chunk.begin(), chunk.end(), data.begin()));
    EXPECT_EQ(reader.read(chunk.data(), 131072), 131072);
    EXPECT_EQ(reader.read(chunk.data(), 131072), 100);
    EXPECT_EQ(reader.read(chunk.data(), 131072), 0);
    EXPECT_EQ(reader.totalRead(), data.size());
}

TEST_F(Readers, DashAsAnOutputIsStandardOutput)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Text still buffered in stdout would otherwise come out into the pipe and mix with the five
    // bytes expected there.
    std::fflush(stdout);
    int saved = ::dup(STDOUT_FILENO);
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[1]);
    {
        // The inner scope ends the writer while descriptor 1 is still the pipe, so whatever
        // closing it does happens before standard output is put back.
        FileReader writer;
        ASSERT_EQ(writer.open("-", "wb"), 1);
        EXPECT_EQ(writer.writeAll(reinterpret_cast<const uint8_t*>("piped"), 5), 0);
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    // Zero-filled and longer than the data, so the five bytes end in a NUL for the string
    // comparison.
    char text[8] = {};
    EXPECT_EQ(::read(fds[0], text, sizeof text), 5);
    ::close(fds[0]);
    EXPECT_STREQ(text, "piped");
}

TEST_F(Readers, InputSelectionByNameAndFirstBytes)
{
    struct NameCase {
        const char* path;
        // The name must end in the letters tmf in either case. A dot is not needed, so "tmf" alone
        // counts, while "show.TMF.ty" ends in something else and "mf" is too short.
        bool tmf;
    } names[] = {{"show.tmf", true}, {"show.TmF", true}, {"show.TMF", true}, {"show.TMF.ty", false},
                 {"tmf", true},      {"mf", false},      {"show.ty", false}, {"", false}};
    for (const auto& c : names) {
        EXPECT_EQ(IsTmfPath(c.path), c.tmf) << c.path;
        bool isTar = dynamic_cast<TarFileReader*>(MakeInputReader(c.path).get()) != nullptr;
        EXPECT_EQ(isTar, c.tmf) << c.path;
    }

    Bytes pack = {0, 0, 1, 0xBA, 0x44, 5, 6};
    std::unique_ptr<FileReader> reader;
    // Starts as the opposite of the expected answer, so the check below shows that OpenInput set
    // it.
    InputKind kind = InputKind::TyStream;
    ASSERT_EQ(OpenInput(file("movie.ty", pack).c_str(), reader, kind), OpenInputResult::Ok);
    EXPECT_EQ(kind, InputKind::ProgramStream);
    uint8_t first[7];
    EXPECT_EQ(reader->read(first, 7), 7); // back at the start
    EXPECT_EQ(first[3], 0xBA);

    // The name does not decide between these two kinds: a .vob whose fourth byte is 0xB3 and not
    // 0xBA is still taken as a TyStream.
    ASSERT_EQ(OpenInput(file("movie.vob", {0, 0, 1, 0xB3, 0}).c_str(), reader, kind), OpenInputResult::Ok);
    EXPECT_EQ(kind, InputKind::TyStream);

    MessageRecorder recorder;
    // Telling the kind takes four bytes, so a file of three is refused, as is an empty one.
    EXPECT_EQ(OpenInput(file("short.ty", {0, 0, 1}).c_str(), reader, kind), OpenInputResult::TooShort);
    EXPECT_EQ(recorder.text(), "ERROR: Not enough data in the file to detect type...\n");
    recorder.clear();
    EXPECT_EQ(OpenInput(file("empty.ty", {}).c_str(), reader, kind), OpenInputResult::TooShort);
    recorder.clear();
    std::string missing = (dir / "missing.ty").string();
    EXPECT_EQ(OpenInput(missing.c_str(), reader, kind), OpenInputResult::CannotOpen);
    EXPECT_EQ(recorder.text(), "errno = 2\nCannot open the input file: " + missing + "\n");
}

// A program stream pack header (no stuffing) and the start code after it.
void PutPack(Bytes& block, size_t at)
{
    // The pack header takes 14 bytes. The low three bits of its last byte, 0xF8, give the stuffing
    // length, here 0, so the next start code stands at once at offsets 14 to 17.
    const uint8_t pack[18] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0xC8, 0x53, 0xF8, 0, 0, 1, 0xBB};
    std::copy(std::begin(pack), std::end(pack), block.begin() + static_cast<long>(at));
}

// When the first bytes name neither kind, genuine pack headers further in
// make a program stream; a sound first chunk table or a chunks-start mark
// makes a TyStream; nothing known is left to the TyStream analysis.
TEST_F(Readers, InputKindBeyondTheFirstFourBytes)
{
    auto block = [](size_t size) { return Bytes(size, 0xAA); };
    Bytes packAtStart = block(100);
    PutPack(packAtStart, 0);
    // The record count is in the first two bytes, low byte first, and the 16-byte record follows
    // at offset 4. The payload size is split over two of its bytes: 100 is 6 * 16 + 4, so table[5]
    // holds 6 and the upper half of table[6] holds 4.
    Bytes table = block(131072); // one record of 100 payload bytes
    table[0] = 1;
    table[1] = 0;
    std::fill(table.begin() + 4, table.begin() + 20, 0);
    table[5] = 100 >> 4;
    table[6] = (100 & 15) << 4;
    table[7] = 0xE0;
    Bytes chunksStart = block(131072);
    std::copy_n(std::begin({0xF5, 0x46, 0x7A, 0xBD}), 4, chunksStart.begin());
    Bytes damagedPack = block(131072);
    PutPack(damagedPack, 0);
    // The first four bytes no longer name a program stream. The packs at 2048 and 4096 have to
    // settle it, and the message names the first of them.
    damagedPack[3] = 0xBB;
    PutPack(damagedPack, 2048);
    PutPack(damagedPack, 4096);
    Bytes countLike = damagedPack; // 00 01 01 BA: 256 records, claiming too much
    countLike[3] = 0xBA;
    countLike[1] = 1;
    // Less than one chunk, but both later packs fit: the second ends at 4114.
    Bytes shortDamaged(damagedPack.begin(), damagedPack.begin() + 5000);
    // A single pack further in may be chance, so this block stays a TyStream.
    Bytes onePack = block(131072);
    PutPack(onePack, 2048);
    Bytes notAPack = block(131072); // pack start codes without a start code after them
    for (size_t at : {2048u, 4096u}) {
        PutPack(notAPack, at);
        // Offset 16 holds the 1 of the following start code. Without it neither pack counts as
        // genuine.
        notAPack[at + 16] = 0xAA;
    }
    Bytes neither = block(131072);
    struct Case {
        const char* name;
        const Bytes* bytes;
        InputKind kind;
        const char* message;
    } cases[] = {
        {"pack at the start", &packAtStart, InputKind::ProgramStream, ""},
        {"sound chunk table", &table, InputKind::TyStream, ""},
        {"chunks start", &chunksStart, InputKind::TyStream, ""},
        {"damaged first pack", &damagedPack, InputKind::ProgramStream, "byte 2048"},
        {"first pack like a record count", &countLike, InputKind::ProgramStream, "byte 2048"},
        {"short, damaged first pack", &shortDamaged, InputKind::ProgramStream, "byte 2048"},
        {"one pack only", &onePack, InputKind::TyStream, ""},
        {"no genuine packs", &notAPack, InputKind::TyStream, ""},
        {"neither", &neither, InputKind::TyStream, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageRecorder recorder;
        EXPECT_EQ(TellInputKind(c.bytes->data(), c.bytes->size()), c.kind);
        // An empty message means that nothing at all may be reported for the case.
        if (*c.message)
            EXPECT_NE(recorder.text().find(c.message), std::string::npos) << recorder.text();
        else
            EXPECT_EQ(recorder.text(), "");
    }
}

// Standing on standard input, the bytes read to tell the kind (four of a
// program stream, the whole first chunk otherwise) come back to the reads.
TEST_F(Readers, InputSelectionOnAPipeKeepsTheFirstBytes)
{
    // Longer than one chunk, so reading it back crosses from the bytes kept by the selection to
    // those still in the pipe. A pipe cannot seek back, so a lost byte would show in the
    // comparison.
    Bytes stream = Pattern(131072 + 10, 1);
    PutPack(stream, 0);
    Bytes damaged = stream;
    damaged[3] = 0xBB;
    PutPack(damaged, 2048);
    PutPack(damaged, 4096);
    for (const auto& [data, expected] : {std::pair{stream, InputKind::ProgramStream},
                                         std::pair{damaged, InputKind::ProgramStream},
                                         std::pair{Pattern(131072 * 2 + 10, 3), InputKind::TyStream}}) {
        StdinPipe pipe(data);
        std::unique_ptr<FileReader> reader;
        // Set to the wrong kind first, so a kind left untouched fails the check.
        InputKind kind = expected == InputKind::TyStream ? InputKind::ProgramStream : InputKind::TyStream;
        ASSERT_EQ(OpenInput("-", reader, kind), OpenInputResult::Ok);
        EXPECT_EQ(kind, expected);
        Bytes all = ReadAll(*reader, 131072);
        EXPECT_EQ(all, data);
    }
}

TEST_F(Readers, TarSecondHeaderFollowsTheFirstMember)
{
    struct Case {
        size_t firstSize;
        uint64_t secondHeader;
    } cases[] = {{0, 512}, {1, 1024}, {512, 1024}, {513, 1536}};
    // The second header follows the first one's 512 bytes and the data rounded up to a block: 513
    // bytes take 1024, which gives 1536.
    for (const auto& c : cases) {
        Bytes media = Pattern(2000, 5);
        std::string path = file("show.tmf", Tar({Pattern(c.firstSize, 1), media}));
        TarFileReader reader;
        ASSERT_EQ(reader.open(path.c_str(), "rb"), 1);
        EXPECT_EQ(reader.firstDataHeader, c.secondHeader) << c.firstSize;
        ASSERT_GE(reader.memberCount, 1);
        // The first member is not part of the media, so members[0] describes the second one in the
        // container.
        EXPECT_EQ(reader.members[0].dataOffset, c.secondHeader + 512);
        EXPECT_EQ(reader.members[0].size, 2000u);
        // Open leaves the stream on the second member's data, the start of
        // the logical stream.
        EXPECT_EQ(reader.position, c.secondHeader + 512);
        EXPECT_EQ(reader.tell(), 0);
        Bytes start(8);
        EXPECT_EQ(reader.read(start.data(), 8), 8);
        EXPECT_TRUE(std::equal(start.begin(), start.end(), media.begin()));
    }
}

TEST_F(Readers, TarLogicalSeekAndReadsAcrossMembers)
{
    Bytes a = Pattern(131072, 11), b = Pattern(1000, 22), c = Pattern(700, 33);
    std::string path = file("show.TMF", Tar({Pattern(100, 0), a, b, c}));
    TarFileReader reader;
    ASSERT_EQ(reader.open(path.c_str(), "rb"), 1);
    EXPECT_EQ(reader.memberCount, 5); // a, b, c and the two zero blocks that end the archive

    Bytes media = a;
    media.insert(media.end(), b.begin(), b.end());
    media.insert(media.end(), c.begin(), c.end());
    // Whole-stream reads in odd pieces see the members' data back to back:
    // no header and no padding.
    for (int piece : {131072, 999, 4096}) {
        // seek takes a logical offset but returns the place in the container, so logical 0 gives
        // the first media member's data offset.
        ASSERT_EQ(reader.seek(0), static_cast<int64_t>(reader.members[0].dataOffset));
        EXPECT_EQ(ReadAll(reader, piece), media) << piece;
    }

    // tell gives the logical position, the one seek takes back: after each
    // read of pieces that cross member ends, and at the very end.
    ASSERT_EQ(reader.seek(0), static_cast<int64_t>(reader.members[0].dataOffset));
    std::vector<uint8_t> piece(777);
    // 777 divides neither member end, so pieces start on one side of a join and finish on the
    // other.
    for (int64_t logical = 0; logical < static_cast<int64_t>(media.size());) {
        int got = reader.read(piece.data(), static_cast<int>(piece.size()));
        ASSERT_GT(got, 0);
        logical += got;
        ASSERT_EQ(reader.tell(), logical);
    }
    // The first byte of a, its last byte, the first byte of b and the fourth byte of c.
    for (int64_t logical : {int64_t{0}, int64_t{131071}, int64_t{131072}, int64_t{131072 + 1000 + 3}}) {
        ASSERT_GE(reader.seek(logical), 0);
        EXPECT_EQ(reader.tell(), logical);
        EXPECT_EQ(reader.read(&piece[0], 1), 1);
        EXPECT_EQ(piece[0], media[static_cast<size_t>(logical)]) << logical;
    }

    // Logical offsets map into the member that holds them.
    EXPECT_EQ(reader.seek(131072 + 5), static_cast<int64_t>(reader.members[1].dataOffset + 5));
    uint8_t byte = 0;
    EXPECT_EQ(reader.read(&byte, 1), 1);
    EXPECT_EQ(byte, b[5]);
    // The last media byte, index 699 of the 700 in c, so the read after it finds the end.
    EXPECT_EQ(reader.seek(131072 + 1000 + 699), static_cast<int64_t>(reader.members[2].dataOffset + 699));
    EXPECT_EQ(reader.read(&byte, 1), 1);
    EXPECT_EQ(byte, c[699]);
    EXPECT_EQ(reader.read(&byte, 1), 0);
    // One past the end: the start of the container file.
    EXPECT_EQ(reader.seek(static_cast<int64_t>(media.size())), 0);
    EXPECT_EQ(reader.position, 0u);
    EXPECT_EQ(reader.tell(), -1); // outside the media
    EXPECT_EQ(reader.seek(-1), 0);
}

TEST_F(Readers, TarMemberSizesAreSixtyFourBit)
{
    Bytes header = TarHeader("big", 0);
    // Eleven sevens are 8 to the 11th less 1, the largest size that the octal form with a closing
    // NUL can hold.
    std::memcpy(&header[124], "77777777777", 12);
    EXPECT_EQ(TarFileReader::MemberSize(header.data()), (uint64_t{8} << 30) - 1);
    // The blank and eleven digits fill all 12 bytes, so no NUL is left and the number ends with
    // the field.
    std::memcpy(&header[124], " 30000000000", 12); // 3 GiB, leading blank
    EXPECT_EQ(TarFileReader::MemberSize(header.data()), uint64_t{3} << 30);
    // The digits left are 0, 1, 2, 3, octal for 83, so even a NUL does not end the number. The
    // literal is split because "\01" would be read as one escape.
    std::memcpy(&header[124], "0\0" "1 2x3\0\0\0\0\0", 12); // non-digits are skipped
    EXPECT_EQ(TarFileReader::MemberSize(header.data()), 0123u);
    // Base-256 as tar writes sizes of 8 GiB and more.
    Bytes binary(12, 0);
    // The top bit of the first byte marks the binary form. The rest is one number with the high
    // byte first, so byte 7 counts in units of 2 to the 32nd and byte 8 in units of 2 to the 24th.
    binary[0] = 0x80;
    binary[7] = 0x02; // 2 << 32
    binary[8] = 0x40; // 1 << 30
    std::memcpy(&header[124], binary.data(), 12);
    EXPECT_EQ(TarFileReader::MemberSize(header.data()), (uint64_t{2} << 32) + (uint64_t{1} << 30));
}

TEST_F(Readers, TarOfAGnuTarArchive)
{
    if (!vexlin::test::OnPath("tar"))
        GTEST_SKIP() << "tar is not installed";
    Bytes first = Pattern(300, 1), second = Pattern(131072 * 2, 2), third = Pattern(131072, 3);
    file("0info.xml", first);
    file("1part.ty", second);
    file("2part.ty", third);
    // The members are named one by one to fix their order: the first is skipped as not being
    // media, so 0info.xml has to lead.
    vexlin::test::RunResult tar =
        vexlin::test::RunProgram({"tar", "-C", dir.string(), "-cf", (dir / "show.tmf").string(), "0info.xml",
                                  "1part.ty", "2part.ty"});
    ASSERT_EQ(tar.exitCode, 0) << tar.output;
    TarFileReader reader;
    ASSERT_EQ(reader.open((dir / "show.tmf").c_str(), "rb"), 1);
    Bytes media = second;
    media.insert(media.end(), third.begin(), third.end());
    EXPECT_EQ(ReadAll(reader, 131072), media);
}

TEST_F(Readers, TarDamagedContainers)
{
    // Empty file, a header cut short, a first member that claims more than
    // the file holds, and random bytes: open works, reads end quietly.
    Bytes cut = Tar({Pattern(10, 1), Pattern(2000, 2)});
    // Keeps the first member with its padding, 1024 bytes, and 300 of the 512 bytes of the second
    // header.
    cut.resize(512 + 512 + 300);
    // The number has 14 octal digits and the field keeps eleven, so the header claims 2 GiB, still
    // far more than the 512 bytes there are.
    Bytes claims = TarHeader("x", 1ull << 40);
    Bytes noise = Pattern(5000, 77);
    for (const Bytes& bytes : {Bytes{}, Bytes(100, '7'), cut, claims, noise}) {
        TarFileReader reader;
        ASSERT_EQ(reader.open(file("bad.tmf", bytes).c_str(), "rb"), 1);
        Bytes all = ReadAll(reader, 4096);
        // Whatever the headers claim, no more bytes may come out than the file has.
        EXPECT_LE(all.size(), bytes.size());
        reader.close();
    }
    TarFileReader closed;
    uint8_t buffer[4];
    EXPECT_EQ(closed.read(buffer, 4), -2);
    EXPECT_EQ(closed.open((dir / "none.tmf").c_str(), "rb"), 0);
}
