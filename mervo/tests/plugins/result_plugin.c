/* A result plug-in as the engine's plug-in host sees it: a shared object
   exporting the main entry point and the two optional ones. */
#define EXPORT __attribute__((visibility("default")))

EXPORT int ZanmorVerifierPlugIn(void) { return 1; }
EXPORT int PlugInMatchID(int id) { return id == 7; }
EXPORT int PlugInConfigure(void) { return 0; }
