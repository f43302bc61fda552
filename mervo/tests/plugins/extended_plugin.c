/* A result plug-in that exports only the extended main entry point. */
#define EXPORT __attribute__((visibility("default")))

EXPORT int ZanmorVerifierPluginEx(void) { return 2; }
