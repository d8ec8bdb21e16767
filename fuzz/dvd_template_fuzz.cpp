// Fuzzes the menu template reader (a file, since templates are read from
// one) over a job with three VOBs.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "desktop/dvd/MenuTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vexlin::dvd;
    static const std::string path = "/tmp/vexlin-template-fuzz-" + std::to_string(getpid()) + ".TMP";
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    fwrite(data, 1, size, file);
    fclose(file);
    DvdJob job;
    for (int i = 0; i < 3; ++i) {
        job.vobs.push_back("v.vob");
        job.elements.emplace_back();
    }
    MenuFields fields;
    loadMenuTemplate(path, job, fields, {"Liberation Sans", "Liberation Serif"},
                     [](MessageChannel, const std::string&) {});
    unlink(path.c_str());
    return 0;
}
