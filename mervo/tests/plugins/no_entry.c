/* A shared object that exports functions, but none a plug-in needs. */
#define EXPORT __attribute__((visibility("default")))

EXPORT int SomethingElse(void) { return 3; }
EXPORT int PlugInConfigure(void) { return 0; }
