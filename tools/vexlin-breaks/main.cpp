// vexlin-breaks: finds the commercial breaks of a recording and writes them
// as a proposed cut file.
#include <cstring>
#include <string>

#include "engine/breaks/BreakFinder.h"
#include "engine/core/Engine.h"
#include "engine/core/Version.h"

namespace {

// Reads the command line, settles the output name, searches the recording once, then prints the
// breaks and writes the proposal. The name is checked before the search, so a taken name ends the
// run before that work is done. Bad arguments, a taken name, a search that does not end in
// Proposed and a failed write all end with status 1.
void PrintUsage()
{
    vexlin::Msg(
        "Usage: vexlin-breaks RECORDING [-o FILE.cut] [-v]\n"
        "\n"
        "Finds the commercial breaks of a recording (a TyStream, a .tmf file or an MPEG\n"
        "program stream) and writes them as a proposed cut file: one cut per break and a\n"
        "chapter point where each part of the show starts. kelpo -c cuts with it; Cutdesk\n"
        "opens it with the cuts marked as proposed.\n"
        "\n"
        "A break is told by its spots: pieces of 10 s to 2 min, each bounded by black and\n"
        "silent pictures, following one another for 30 s to 6 min.\n"
        "\n"
        "  -o FILE.cut  the proposal's file (default: RECORDING with its extension\n"
        "               replaced by .cut); an existing file is never written over\n"
        "  -v           say why each break was proposed, and why other black and\n"
        "               silent moments were not taken\n"
        "  -h, --help   this text\n"
        "  --version    the program's version\n");
}

} // namespace

int main(int argc, char** argv)
{
    std::string recording, output;
    bool verbose = false;
    // Arguments act in order: --help after an unknown option is never reached, while --help before
    // one wins.
    for (int index = 1; index < argc; ++index) {
        const char* argument = argv[index];
        if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
            PrintUsage();
            return 0;
        }
        if (std::strcmp(argument, "--version") == 0) {
            vexlin::Msg("vexlin-breaks %s\n", vexlin::VersionText());
            return 0;
        }
        if (std::strcmp(argument, "-v") == 0) {
            verbose = true;
        } else if (std::strcmp(argument, "-o") == 0) {
            // An empty name (an unset variable in a script) is no name.
            if (index + 1 >= argc || !output.empty() || argv[index + 1][0] == '\0') {
                // Reached when -o is last, given twice or followed by an empty name. The count is
                // tested first, so the value is read only when there is one.
                PrintUsage();
                return 1;
            }
            // Stepping index here keeps the loop from taking the file name as the recording.
            output = argv[++index];
        } else if (argument[0] == '-' && argument[1] != '\0') {
            vexlin::Msg("Unknown option: %s\n\n", argument);
            PrintUsage();
            return 1;
        } else if (recording.empty()) {
            // A lone "-" also lands here, as the option test above wants a second character.
            recording = argument;
        } else {
            PrintUsage();
            return 1;
        }
    }
    if (recording.empty()) {
        PrintUsage();
        return 1;
    }
    // An empty name can only mean that -o was not given, since the loop refuses an empty value.
    if (output.empty())
        output = vexlin::DefaultProposalPath(recording);

    if (!vexlin::NameIsFree(output))
        return 1;
    vexlin::engine().runFlag = 1;
    const vexlin::BreakSettings settings;
    const vexlin::BreakSearch search = vexlin::FindBreaks(recording, settings);
    // Finding no breaks is not a failure here: a Proposed search with an empty list goes on and
    // still writes its file.
    if (search.end != vexlin::BreakSearchEnd::Proposed)
        return 1;
    if (verbose)
        for (const std::string& note : search.verdicts.notes)
            vexlin::Msg("%s\n", note.c_str());
    int number = 0;
    for (const vexlin::ProposedBreak& found : search.verdicts.breaks) {
        ++number;
        // The line is left open so that -v can add the reason and the I-frame cut points, which
        // are kept apart from the break's own start and end; the newline follows below.
        vexlin::Msg("Break %d: %s - %s", number, vexlin::CutTimeText(found.start).c_str(),
                    vexlin::CutTimeText(found.end).c_str());
        if (verbose)
            vexlin::Msg(": %s; cut from the I-frame at %s to the one at %s", found.why.c_str(),
                        vexlin::CutTimeText(found.cutStart).c_str(), vexlin::CutTimeText(found.cutEnd).c_str());
        vexlin::Msg("\n");
    }
    if (search.verdicts.breaks.empty())
        vexlin::Msg("No breaks found.\n");
    if (!vexlin::WriteNewFile(output, vexlin::ProposalText(search)))
        return 1;
    vexlin::Msg("Proposal written to %s\n", output.c_str());
    return 0;
}
