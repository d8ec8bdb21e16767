// Loading the container writer from the MediaOut.so plug-in.
#include "engine/avout/MediaContainer.h"

#include <mutex>

#include "engine/core/Engine.h"
#include "engine/core/PluginLibrary.h"

namespace vexlin {

std::unique_ptr<MediaContainer> OpenMediaContainer(ContainerFormat format, ContainerSink* sink)
{
    // Loaded once and kept: FFmpeg's libraries set up tables once per
    // process (the plug-in is linked to stay mapped, as the Recoder is).
    static std::mutex mutex;
    static PluginLibrary library;
    static NewMediaContainerFunction create = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (!create) {
        if (!library.isOpen() && !library.open(engine().programDirectory, kMediaOutFile)) {
            Msg("ERROR: Cannot load %s from the program directory: %s\n", kMediaOutFile, library.error().c_str());
            return nullptr;
        }
        create = library.entry<NewMediaContainerFunction>(kNewMediaContainerEntry);
        if (!create) {
            Msg("ERROR: %s has no entry point %s.\n", kMediaOutFile, kNewMediaContainerEntry);
            return nullptr;
        }
    }
    std::unique_ptr<MediaContainer> container(create(static_cast<int>(format), sink));
    if (!container)
        Msg("ERROR: Out of memory getting a new %s writer!\n", format == ContainerFormat::kMatroska ? "Matroska" : "MP4");
    return container;
}

} // namespace vexlin
