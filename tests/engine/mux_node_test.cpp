// MuxNode allocation, lists, ReAlign and the list dump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/Engine.h"
#include "engine/mux/MuxNode.h"
#include "engine/mux/NodeQueue.h"

using namespace vexlin;
using Bytes = std::vector<uint8_t>;

namespace {

// The node gets exactly these bytes as its payload and a pts of 0. It is a lone node that belongs
// to the caller until it joins a list or queue.
MuxNode* Audio(const Bytes& bytes)
{
    MuxNode* node = NewAudioNode(static_cast<uint32_t>(bytes.size()), 0);
    std::memcpy(node->data, bytes.data(), bytes.size());
    return node;
}

// Copies just the first size bytes, so spare bytes and leftovers behind the payload don't affect a
// comparison.
Bytes Payload(const MuxNode* node) { return Bytes(node->data, node->data + node->size); }

// Nodes hung on list are freed even when an ASSERT ends a test early. The engine is reset on both
// sides because some tests raise its verbosity, which changes what gets printed.
class MuxNodes : public ::testing::Test {
protected:
    void SetUp() override { ResetEngine(); }
    void TearDown() override
    {
        FreeNodeList(&list);
        ResetEngine();
    }
    MuxNode* list = nullptr;
};

} // namespace

TEST_F(MuxNodes, NewNodesAreZeroFilledWithTenSpareBytes)
{
    // Size 0 still gives a usable buffer, with capacity 0 + 10 = 10.
    for (uint32_t size : {0u, 1u, 4096u}) {
        MuxNode* video = NewVideoNode(size, 1234);
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->kind, kNodeVideo);
        EXPECT_EQ(video->size, size);
        EXPECT_EQ(video->capacity, size + 10);
        EXPECT_EQ(video->pts, 1234u);
        EXPECT_EQ(video->dts, 0u);
        EXPECT_EQ(video->flag, 0);
        EXPECT_EQ(video->chunkOffset, -1);
        EXPECT_EQ(video->next, nullptr);
        // Runs to capacity, not size, so the ten spare bytes are checked for zeros too.
        for (uint32_t i = 0; i < video->capacity; ++i)
            ASSERT_EQ(video->data[i], 0) << i;
        FreeNode(&video);
        EXPECT_EQ(video, nullptr);
        FreeNode(&video); // already empty: nothing happens
    }
    MuxNode* audio = NewAudioNode(3, 0xFFFFFFFFu);
    EXPECT_EQ(audio->kind, kNodeAudio);
    EXPECT_EQ(audio->pts, 0xFFFFFFFFu);
    FreeNode(&audio);

    MessageRecorder recorder;
    // In 32 bits, 0xFFFFFFFF + 10 wraps round to 9. The request has to fail with a message, not
    // yield a tiny buffer that claims a huge size.
    EXPECT_EQ(NewVideoNode(0xFFFFFFFFu, 0), nullptr);
    EXPECT_EQ(recorder.text(), "ERROR: Out of memory getting a new MuxNode buffer!\n");
}

TEST_F(MuxNodes, AppendAndFreeLists)
{
    FreeNodeList(&list); // empty: nothing happens
    MuxNode* first = NewAudioNode(1, 1);
    // AppendNode takes the address of the head pointer, so appending to an empty list can set the
    // head itself.
    AppendNode(&list, first);
    EXPECT_EQ(list, first);
    MuxNode* second = NewAudioNode(1, 2);
    MuxNode* third = NewAudioNode(1, 3);
    AppendNode(&list, second);
    AppendNode(&list, third);
    EXPECT_EQ(list->next, second);
    EXPECT_EQ(second->next, third);
    FreeNodeList(&list);
    EXPECT_EQ(list, nullptr);
}

TEST_F(MuxNodes, QueueKeepsItsTailThroughAppendsAndDetaches)
{
    NodeQueue queue;
    MuxNode* nodes[4];
    for (int i = 0; i < 4; ++i) {
        nodes[i] = Audio({static_cast<uint8_t>(i)});
        // On the first pass this links the node to itself; if the append kept that link, a walk to
        // the end of the queue would never stop.
        nodes[i]->next = nodes[0]; // a stale link must not survive the append
        queue.append(nodes[i]);
    }
    EXPECT_EQ(queue.tail(), nodes[3]);
    EXPECT_EQ(nodes[3]->next, nullptr);

    // The cut falls behind the named node: 0 and 1 leave as a list of their own, 2 and 3 stay. The
    // fixture's list takes the detached part and frees it.
    list = queue.detachThrough(nodes[1]);
    EXPECT_EQ(list, nodes[0]);
    EXPECT_EQ(nodes[1]->next, nullptr);
    EXPECT_EQ(queue.head(), nodes[2]);
    EXPECT_EQ(queue.tail(), nodes[3]);

    // Detaching the last node empties the queue; the next append is the head.
    MuxNode* rest = queue.detachThrough(nodes[3]);
    EXPECT_TRUE(queue.empty());
    // A tail left pointing at node 3 would make the next append hang its node on a list that has
    // already been handed out.
    EXPECT_EQ(queue.tail(), nullptr);
    queue.append(Audio({9}));
    EXPECT_EQ(queue.head(), queue.tail());
    FreeNodeList(&rest);
    MuxNode* all = queue.detachAll();
    EXPECT_TRUE(queue.empty());
    FreeNodeList(&all);
}

// A sync found at offset 0 to 5 of a node sets the skip; that many leading bytes move to the end
// of the node before it. In the carry-over case the second node has its sync at 1, so the 9 moves
// back; the third has none, so the skip stays 1 and one 8 moves too.
TEST_F(MuxNodes, ReAlignMovesLeadingBytesBack)
{
    struct Case {
        const char* name;
        std::vector<Bytes> nodes;
        std::vector<Bytes> expected;
    } cases[] = {
        {"sync at the start", {{1, 2, 3}, {0xFF, 0xFD, 9}}, {{1, 2, 3}, {0xFF, 0xFD, 9}}},
        {"two bytes before the sync", {{1, 2}, {0, 0, 0xFF, 0xFC, 5}}, {{1, 2, 0, 0}, {0xFF, 0xFC, 5}}},
        {"AC-3 sync at 5", {{1}, {7, 7, 7, 7, 7, 0x0B, 0x77}}, {{1, 7, 7, 7, 7, 7}, {0x0B, 0x77}}},
        {"no sync at the start of the list", {{1}, {5, 5, 5, 5, 5, 5, 5, 5}}, {{1}, {5, 5, 5, 5, 5, 5, 5, 5}}},
        // Without a sync of its own a node shifts by the previous pair's skip.
        {"previous skip carries over",
         {{1}, {9, 0xFF, 0xFD}, {8, 8, 8, 8, 8, 8, 8, 8}},
         {{1, 9}, {0xFF, 0xFD, 8}, {8, 8, 8, 8, 8, 8, 8}}},
        {"sync at 6 is too late", {{1}, {4, 4, 4, 4, 4, 4, 0xFF, 0xFD}}, {{1}, {4, 4, 4, 4, 4, 4, 0xFF, 0xFD}}},
    };
    for (const auto& c : cases) {
        FreeNodeList(&list);
        for (const auto& bytes : c.nodes)
            AppendNode(&list, Audio(bytes));
        ReAlign(list);
        size_t index = 0;
        for (MuxNode* node = list; node; node = node->next, ++index)
            EXPECT_EQ(Payload(node), c.expected[index]) << c.name << " node " << index;
    }
}

TEST_F(MuxNodes, ReAlignGrowsANodeWhoseSpareBytesAreUsed)
{
    // Capacity starts at 1 + 10 = 11. The first pass brings the size to 1 + 5 = 6, the second to
    // 11.
    AppendNode(&list, Audio({1}));
    AppendNode(&list, Audio({2, 2, 2, 2, 2, 0xFF, 0xFD}));
    ReAlign(list);
    // The first node has used 5 of its 10 spare bytes; another 5 must fit.
    list->next->data[0] = 3;
    // The first pass left this node with 2 bytes. It was allocated for 7 plus the spare, so
    // setting the size back to 7 stays inside its buffer.
    list->next->size = 7;
    std::memcpy(list->next->data, Bytes{3, 3, 3, 3, 3, 0x0B, 0x77}.data(), 7);
    ReAlign(list);
    EXPECT_EQ(Payload(list), (Bytes{1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3}));
    EXPECT_GE(list->capacity, list->size);
}

TEST_F(MuxNodes, ReAlignVerboseListing)
{
    engine().verbosity = 3;
    AppendNode(&list, Audio({1, 2}));
    AppendNode(&list, Audio({0, 0, 0xFF, 0xFC, 5}));
    MessageRecorder recorder;
    ReAlign(list);
    // The listing prints eight bytes whatever the size. Node 2 holds FF FC 5 after the shift; the
    // FC 5 behind them are old bytes that the move left in place, not payload.
    EXPECT_EQ(recorder.text(), "Next: size == 5\nReAlign: Skip = 2\n"
                               "1: size == 4 ==  1  2  0  0  0  0  0  0 \n"
                               "2: size == 3 == FF FC  5 FC  5  0  0  0 \n");
}

TEST_F(MuxNodes, DumpNodeList)
{
    const Bytes iFrame = {0, 0, 1, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0xFF, 0xFF, 0xE0, 0x18, 0, 0, 1, 0,
                          0, 0x08, 0xFF, 0xF8, 0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, 0xC3, 0x80, 0x80};
    const Bytes pFrame = {0, 0, 1, 0, 0, 0x50, 0xFF, 0xF8, 0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, 0x41, 0x80, 0x80};
    MuxNode* first = NewVideoNode(static_cast<uint32_t>(iFrame.size()), 90000);
    std::memcpy(first->data, iFrame.data(), iFrame.size());
    AppendNode(&list, first);
    // The pts runs at 90000 ticks a second and a frame lasts 3003 ticks, so the nodes stand at
    // frames 0, 1, 4 and 5, with a gap before the third.
    MuxNode* second = NewVideoNode(static_cast<uint32_t>(pFrame.size()), 90000 + 3003);
    std::memcpy(second->data, pFrame.data(), pFrame.size());
    AppendNode(&list, second);
    MuxNode* third = NewVideoNode(static_cast<uint32_t>(iFrame.size()), 90000 + 4 * 3003);
    std::memcpy(third->data, iFrame.data(), iFrame.size());
    AppendNode(&list, third);
    MuxNode* audio = Audio({0xFF, 0xFD});
    audio->pts = 90000 + 5 * 3003;
    AppendNode(&list, audio);

    MessageRecorder recorder;
    DumpNodeList(list, "video");
    // The number after the pts is the distance from the first node in frames: (102012 - 90000) /
    // 3003 = 4. The predicted duration follows the fields shown: T B T is three fields of 1501.5
    // ticks, 4504.5 rounded to 4505, while B T is two, 3003.
    EXPECT_EQ(recorder.text(),
              "Dumping list: video\n"
              "Entry     0: Video - 00:00:01.000 (90000:   0) -    30 (diff:   0) - I-Frame -- DIFF == 0 (0.000000)\n"
              "\t\t\t\t\t\ttff = 1 && Irff = 1 ***PRED: 4505 in duration!\n\t\tTB T\n\n"
              "Entry     1: Video - 00:00:01.033 (93003:   1) -    18 (diff:3003) - P-Frame\n"
              "\t\t\t\t\t\ttff = 0 &&  rff = 0 ***PRED: 3003 in duration!\n\t\tBT \n\n"
              "Entry     2: Video - 00:00:01.133 (102012:   4) -    30 (diff:12012) - I-Frame -- DIFF == 12012 "
              "(4.000000)\n"
              "\t\t\t\t\t\ttff = 1 && Irff = 1 ***PRED: 4505 in duration!\n\t\tTB T\n\n"
              "Entry     3: Audio - 00:00:01.166 (105015:   5) -     2 (diff:15015) - Audio-Frame\n\n");

    // At verbosity 2 the coding type letter and the body block join in.
    engine().verbosity = 2;
    recorder.clear();
    // Starting at the audio node makes it the reference, so frame and diff drop from 5 and 15015
    // to 0 while the time stays the same.
    DumpNodeList(list->next->next->next, "audio");
    EXPECT_EQ(recorder.text(), "Dumping list: audio\n"
                               "Entry     0: Audio - 00:00:01.166 (105015:   0) -     2 (diff:   0) - Audio-Frame\n"
                               "Body Block:\nff fd \n\n");
}

// A frame handed on where it was assembled: the node reads from inside the
// block, keeps ten zero bytes after its payload, grows with its offset kept,
// and frees the block.
TEST_F(MuxNodes, ANodeInABlockReadsFromItsOffsetAndGrows)
{
    constexpr uint32_t kSkip = 14, kSize = 100;
    auto* block = static_cast<uint8_t*>(std::malloc(kSkip + kSize + 40));
    // The non-zero fill makes the later zero check meaningful: the ten zeros can only have been
    // written when the node was made.
    std::memset(block, 0xAA, kSkip + kSize + 40);
    for (uint32_t i = 0; i < kSize; ++i)
        block[kSkip + i] = static_cast<uint8_t>(i);
    MuxNode* node = NewVideoNodeInBlock(block, kSkip + kSize + 40, kSkip, kSize, 3003);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->data, block + kSkip);
    // Capacity counts from the payload, not from the start of the block: 154 - 14 = 140.
    EXPECT_EQ(node->capacity, kSize + 40);
    for (uint32_t i = 0; i < kNodeSpare; ++i)
        ASSERT_EQ(node->data[kSize + i], 0) << i;

    ASSERT_TRUE(GrowNode(node, 1 << 20));
    EXPECT_EQ(node->capacity, 1u << 20);
    // Built afresh instead of read from block, since growing may move the memory and leave that
    // pointer stale.
    Bytes expected(kSize);
    for (uint32_t i = 0; i < kSize; ++i)
        expected[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(Payload(node), expected);
    EXPECT_EQ(node->data[(1 << 20) - 1], 0); // the new bytes are zero
    EXPECT_TRUE(GrowNode(node, 10)); // already room: nothing changes
    EXPECT_EQ(node->capacity, 1u << 20);
    list = node; // freed by the fixture, block and all (the leak check sees it)
}
