// The functions of download.h that need libcurl, for the program: they load
// the engine module the first time one of them is called. libcurl and the
// libraries it needs would otherwise be loaded, and their symbols bound, at
// every start, before the window can show.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include "../failures.h"
#include "../hidden_names.h"
#include "engine_entry.h"

namespace download {
namespace {

struct LoadedEngine {
    const EngineEntry* entry = nullptr;
    std::string error;  // why there is none
};

// Installed, and in the build folder alike, the module lies at the same
// place relative to the program.
std::filesystem::path ModulePath() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return program.parent_path() / VELTRANE_ENGINE_RELATIVE_PATH;
}

LoadedEngine Load() {
    const std::filesystem::path path = ModulePath();
    // Never closed: the engine's code runs until the program ends.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        return {nullptr, ::dlerror()};
    }
    const auto entryOf = reinterpret_cast<EngineEntryFunction>(::dlsym(module, kEngineEntryName));
    const EngineEntry* entry = entryOf != nullptr ? entryOf() : nullptr;
    if (entry == nullptr || entry->size != sizeof(EngineEntry) ||
        std::strcmp(entry->build, VELTRANE_ENGINE_BUILD) != 0) {
        return {nullptr, path.string() + " belongs to another build of Veltrane"};
    }
    return {entry, {}};
}

const LoadedEngine& Engine() {
    static const LoadedEngine engine = Load();
    return engine;
}

// Whether folder has anything named like a kept part, by name alone: most
// starts find none and never load the engine, which alone can tell whether
// a part can be trusted.
bool NamesKeptParts(const std::filesystem::path& folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (isKeptPartName(entry->path().filename().native())) {
            return true;
        }
    }
    return false;
}

}  // namespace

Result downloadToFile(std::string_view url, const std::filesystem::path& destination,
                      Observer& observer, const Options& options) {
    const LoadedEngine& engine = Engine();
    if (engine.entry == nullptr) {
        return resultOf(interrupted(Interruption::EngineMissing, {.detail = engine.error}));
    }
    return engine.entry->downloadToFile(url, destination, observer, options);
}

std::filesystem::path destinationFile(std::string_view url,
                                      const std::filesystem::path& destination) {
    const LoadedEngine& engine = Engine();
    return engine.entry != nullptr ? engine.entry->destinationFile(url, destination)
                                   : std::filesystem::path();
}

// Without the engine nothing is downloaded, and no address is shown rather
// than one that may hold a password.
std::string redactCredentials(std::string_view url) {
    const LoadedEngine& engine = Engine();
    return engine.entry != nullptr ? engine.entry->redactCredentials(url) : std::string();
}

std::string withoutCredentials(std::string_view text) {
    const LoadedEngine& engine = Engine();
    return engine.entry != nullptr ? engine.entry->withoutCredentials(text) : std::string();
}

std::vector<StoppedDownload> findStoppedDownloads(const std::filesystem::path& folder) {
    if (!NamesKeptParts(folder)) {
        return {};
    }
    const LoadedEngine& engine = Engine();
    return engine.entry != nullptr ? engine.entry->findStoppedDownloads(folder)
                                   : std::vector<StoppedDownload>();
}

}  // namespace download
