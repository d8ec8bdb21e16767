// A transcoder plug-in that is broken on purpose: FAKE_WRONGVERSION accepts
// no interface version, FAKE_MISSINGENTRY has every entry point but
// DLLGetData. Neither does any transcoding.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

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
FAKE_EXPORT int DLLSendData(unsigned char*, int) { return 0; }
#ifndef FAKE_MISSINGENTRY
FAKE_EXPORT int DLLGetData(unsigned char*, int) { return 0; }
#endif
FAKE_EXPORT int DLLFlush() { return 0; }
FAKE_EXPORT int DLLShutdown() { return 0; }
