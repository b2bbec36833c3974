// The engine as a module the program loads with its first download.
#include "engine_entry.h"

extern "C" __attribute__((visibility("default"))) const download::EngineEntry*
veltrane_download_engine() {
    static const download::EngineEntry entry{
        VELTRANE_ENGINE_BUILD,          sizeof(download::EngineEntry),
        &download::downloadToFile,      &download::destinationFile,
        &download::redactCredentials,   &download::withoutCredentials,
        &download::findStoppedDownloads};
    return &entry;
}
