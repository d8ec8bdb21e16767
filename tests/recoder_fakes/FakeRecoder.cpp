// A transcoder plug-in that is broken on purpose: FAKE_WRONGVERSION accepts
// no interface version, FAKE_MISSINGENTRY has every entry point but
// DLLGetData, FAKE_GARBAGE answers every frame sent with 100 bytes that are
// no audio frame. None does any transcoding.
#include <cstring>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
[[maybe_unused]] int pending = 0; // bytes to hand back
}

FAKE_EXPORT int DLLCheckVer(int version)
{
#ifdef FAKE_WRONGVERSION
    return version + 1;
#else
    return version == 1 ? 0 : 1;
#endif
}

FAKE_EXPORT int DLLProcessArgs(int, int, int, int, int) { return 0; }
FAKE_EXPORT int DLLSetup() { return 0; }
FAKE_EXPORT int DLLSendData(unsigned char*, int)
{
#ifdef FAKE_GARBAGE
    pending = 100;
#endif
    return 0;
}
#ifndef FAKE_MISSINGENTRY
FAKE_EXPORT int DLLGetData(unsigned char* buffer, int size)
{
    int count = pending < size ? pending : size;
    std::memset(buffer, 0x55, static_cast<size_t>(count));
    pending = 0;
    return count;
}
#endif
FAKE_EXPORT int DLLFlush() { return 0; }
FAKE_EXPORT int DLLShutdown() { return 0; }
