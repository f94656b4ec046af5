// A plain LV2 host that times plug-ins side by side: each plug-in by URI runs the same plucked
// note at its defaults, blocks of a fixed size, and the host prints the CPU time its run() calls
// take per second of audio. The plug-ins run in turn, round after round, so a drift of the
// machine's speed falls on all of them alike.
//
//   lv2_timing_host [--rate=48000] [--block=128] [--seconds=20] [--rounds=3] [--same|--differing] URI...
//
// Every audio input gets the note (with --differing the second input plays a fifth higher);
// atom inputs get empty sequences; control inputs their defaults.

#include "bench/PluckedNote.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace
{
// Holds one run's configuration: parse() overwrites the defaults with what the command line gives,
// main() reads the rounds and URIs, and timeOne() the rest. An option left out keeps its default
// here, and one given twice keeps the later value.
struct Settings
{
    double rate = 48000.0;
    int block = 128;
    double seconds = 20.0;
    int rounds = 3;
    bool differing = false;
    std::vector<std::string> uris;
};

// The URID map the plug-ins ask for.
struct UridMap
{
    // The ids hold for one instance: timeOne() builds a new map per call, so numbers must not be
    // carried from one instance to another.
    std::map<std::string, LV2_URID> ids;

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*> (handle)->ids;
        // The new id is the size before insertion plus one, so ids start at 1 and 0, which LV2
        // reserves for a failed mapping, is never handed out. With LV2_ATOM__Int mapped first it
        // becomes 1 and the next new URI 2. For a URI already present emplace() changes nothing
        // and the old id is returned.
        const auto [entry, added] = ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1));
        return entry->second;
    }
};

// A worker that does the work at once, on the calling thread, and hands the responses back
// after the next run(): enough for plug-ins that load their data through it at start-up.
struct ImmediateWorker
{
    // Both pointers stay null until lilv_plugin_instantiate() has returned, so work scheduled
    // during instantiation is refused by schedule().
    LilvInstance* instance = nullptr;
    const LV2_Worker_Interface* interface = nullptr;
    std::vector<std::vector<std::uint8_t>> responses;

    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle handle, uint32_t size, const void* data)
    {
        const auto* bytes = static_cast<const std::uint8_t*> (data);
        // The bytes are copied because the plug-in's data need not outlive this call, while the
        // response waits until after run().
        static_cast<ImmediateWorker*> (handle)->responses.emplace_back (bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    static LV2_Worker_Status schedule (LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data)
    {
        auto& worker = *static_cast<ImmediateWorker*> (handle);
        if (worker.interface == nullptr || worker.interface->work == nullptr)
            return LV2_WORKER_ERR_UNKNOWN;
        // The work runs inside the plug-in's own call to schedule, so when that call comes from
        // run(), timeOne() counts the work's CPU time too.
        return worker.interface->work (lilv_instance_get_handle (worker.instance), respond, &worker, size, data);
    }

    void deliver()
    {
        // A plug-in without the worker interface, or without a response callback, has nothing to
        // be handed back.
        if (interface == nullptr || interface->work_response == nullptr)
            return;
        for (const auto& response : responses)
            interface->work_response (lilv_instance_get_handle (instance), static_cast<uint32_t> (response.size()),
                                      response.data());
        responses.clear();
    }
};

double threadCpuSeconds()
{
    // The clock counts just the calling thread's CPU time: waiting while other processes hold the
    // core adds nothing, and neither does work a plug-in does on threads of its own.
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
}

// One instance with its buffers. Returns the CPU time of its run() calls per second of audio,
// or a negative value when it cannot be run.
double timeOne (LilvWorld* world, const LilvPlugin* plugin, const Settings& settings, const juce::AudioBuffer<float>& note)
{
    // The map, options, worker and schedule are locals whose addresses the plug-in receives, so
    // they have to stay in place until lilv_instance_free() below.
    UridMap urids;
    LV2_URID_Map map { &urids, UridMap::map };
    const LV2_Feature mapFeature { LV2_URID__map, &map };

    const int32_t blockLength = settings.block;
    const auto intType = UridMap::map (&urids, LV2_ATOM__Int);
    // Minimum and maximum block length are both the configured block, since every run() gets
    // exactly that many frames. The zeroed last entry ends the array.
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, UridMap::map (&urids, LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, const_cast<LV2_Options_Option*> (options) };
    const LV2_Feature boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    ImmediateWorker worker;
    LV2_Worker_Schedule schedule { &worker, ImmediateWorker::schedule };
    const LV2_Feature scheduleFeature { LV2_WORKER__schedule, &schedule };
    // The list of features ends with a null pointer, by which the plug-in finds its end.
    const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, &scheduleFeature, nullptr };

    LilvInstance* instance = lilv_plugin_instantiate (plugin, settings.rate, features);
    // This return comes before the port class nodes are created, so there is nothing to free yet.
    if (instance == nullptr)
        return -1.0;
    worker.instance = instance;
    worker.interface =
        static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (instance, LV2_WORKER__interface));

    LilvNode* audioClass = lilv_new_uri (world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri (world, LV2_CORE__ControlPort);
    LilvNode* inputClass = lilv_new_uri (world, LV2_CORE__InputPort);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);

    const auto numPorts = lilv_plugin_get_num_ports (plugin);
    std::vector<float> defaults (numPorts, 0.0f), controls (numPorts, 0.0f);
    // The null arguments skip minimum and maximum. A port without a default comes back as NaN,
    // which the control branch below turns into 0.
    lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());

    std::vector<std::vector<float>> audio;
    std::vector<int> inputChannel; // per audio buffer: the note's channel it reads, or -1 for an output
    constexpr std::size_t atomCapacity = 8192;
    std::vector<std::vector<std::uint8_t>> atoms;
    std::vector<bool> atomIsInput;
    const auto sequenceType = UridMap::map (&urids, LV2_ATOM__Sequence);
    const auto chunkType = UridMap::map (&urids, LV2_ATOM__Chunk);
    int audioInputs = 0;
    audio.reserve (numPorts);
    atoms.reserve (numPorts);

    for (uint32_t index = 0; index < numPorts; ++index)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, index);
        const bool isInput = lilv_port_is_a (plugin, port, inputClass);

        if (lilv_port_is_a (plugin, port, audioClass))
        {
            audio.emplace_back (static_cast<std::size_t> (settings.block), 0.0f);
            // The first audio input reads channel 0 and every later one channel 1: the counter
            // goes 0, 1, 2 and min() gives 0, 1, 1.
            inputChannel.push_back (isInput ? std::min (audioInputs++, 1) : -1);
            lilv_instance_connect_port (instance, index, audio.back().data());
        }
        else if (lilv_port_is_a (plugin, port, controlClass))
        {
            controls[index] = std::isnan (defaults[index]) ? 0.0f : defaults[index];
            // The plug-in keeps this address, so controls has its full size from the start and
            // must not grow afterwards.
            lilv_instance_connect_port (instance, index, &controls[index]);
        }
        else if (lilv_port_is_a (plugin, port, atomClass))
        {
            atoms.emplace_back (atomCapacity, std::uint8_t { 0 });
            atomIsInput.push_back (isInput);
            lilv_instance_connect_port (instance, index, atoms.back().data());
        }
        else
            lilv_instance_connect_port (instance, index, nullptr);
    }

    lilv_instance_activate (instance);

    // In frames: 20 s at 48000 Hz gives 960000, which is 7500 blocks of 128.
    const auto total = static_cast<long> (settings.seconds * settings.rate);
    const auto noteLength = note.getNumSamples();
    double cpu = 0.0;
    long position = 0;

    for (long done = 0; done < total; done += settings.block)
    {
        std::size_t audioIndex = 0;
        for (auto& buffer : audio)
        {
            const int channel = inputChannel[audioIndex++];
            if (channel < 0)
                continue;
            // The modulo loops the note, so it is plucked anew each time its samples run out: at
            // 48000 Hz and blocks of 128, every 375 blocks.
            for (int i = 0; i < settings.block; ++i)
                buffer[static_cast<std::size_t> (i)] = note.getSample (channel, static_cast<int> ((position + i) % noteLength));
        }
        for (std::size_t a = 0; a < atoms.size(); ++a)
        {
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atoms[a].data());
            // The headers are rewritten before each run() because the plug-in may have overwritten
            // them. An input is a sequence holding just its body header, so no events. An output
            // announces its room as a chunk: 8192 bytes less the 8 of the atom header, so 8184.
            if (atomIsInput[a])
                *sequence = { { sizeof (LV2_Atom_Sequence_Body), sequenceType }, { 0, 0 } };
            else
                sequence->atom = { static_cast<uint32_t> (atomCapacity - sizeof (LV2_Atom)), chunkType };
        }
        position += settings.block;

        // Only run() lies between the two readings; filling the buffers and delivering worker
        // responses stay out of the figure.
        const double start = threadCpuSeconds();
        lilv_instance_run (instance, static_cast<uint32_t> (settings.block));
        cpu += threadCpuSeconds() - start;
        worker.deliver();
    }

    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    for (auto* node : { audioClass, controlClass, inputClass, atomClass })
        lilv_node_free (node);

    // For example, 0.5 s of CPU over 20 s of audio gives 0.025, which main() prints as 25.00 ms.
    return cpu / (static_cast<double> (total) / settings.rate);
}

bool parse (int argc, char** argv, Settings& settings)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        // atof() yields 0 for text that is not a number, so "--block=abc" becomes 0 and the range
        // check at the end refuses it. Block and rounds are then cut to whole numbers.
        const auto value = [&] (const char* prefix) { return std::atof (argument.substr (std::strlen (prefix)).c_str()); };

        if (argument.rfind ("--rate=", 0) == 0)
            settings.rate = value ("--rate=");
        else if (argument.rfind ("--block=", 0) == 0)
            settings.block = static_cast<int> (value ("--block="));
        else if (argument.rfind ("--seconds=", 0) == 0)
            settings.seconds = value ("--seconds=");
        else if (argument.rfind ("--rounds=", 0) == 0)
            settings.rounds = static_cast<int> (value ("--rounds="));
        else if (argument == "--same")
            settings.differing = false;
        else if (argument == "--differing")
            settings.differing = true;
        else if (argument.rfind ("--", 0) == 0)
            return false;
        else
            settings.uris.push_back (argument);
    }

    // Refuses a run without plug-ins and any zero or negative value; main() then prints the usage
    // line.
    return ! settings.uris.empty() && settings.rate > 0.0 && settings.block > 0 && settings.seconds > 0.0 && settings.rounds > 0;
}
} // namespace

// Exits with 2 for a bad command line, 1 when a URI is not found or a plug-in cannot be
// instantiated, and 0 otherwise.
int main (int argc, char** argv)
{
    Settings settings;
    if (! parse (argc, argv, settings))
    {
        std::fprintf (stderr,
                      "usage: lv2_timing_host [--rate=R] [--block=N] [--seconds=S] [--rounds=N] [--same|--differing] URI...\n");
        return 2;
    }

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    const LilvPlugins* plugins = lilv_world_get_all_plugins (world);

    // Runs parallel to settings.uris, which supplies the printed name for the same index. The
    // plug-ins belong to the world, so it is freed only after the last round.
    std::vector<const LilvPlugin*> chosen;
    for (const auto& uri : settings.uris)
    {
        LilvNode* node = lilv_new_uri (world, uri.c_str());
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (plugins, node);
        lilv_node_free (node);
        // All URIs are looked up before any timing starts, so a mistyped one ends the program at
        // once and not after minutes of measuring.
        if (plugin == nullptr)
        {
            std::fprintf (stderr, "no LV2 plug-in %s\n", uri.c_str());
            lilv_world_free (world);
            return 1;
        }
        chosen.push_back (plugin);
    }

    const auto note = gravlok_bench::pluckedNote (settings.rate, settings.differing);
    std::printf ("%s inputs, %.0f Hz, block %d, %.0f s a run: ms of CPU per second of audio\n",
                 settings.differing ? "differing" : "same", settings.rate, settings.block, settings.seconds);

    int status = 0;
    for (int round = 1; round <= settings.rounds; ++round)
        for (std::size_t p = 0; p < chosen.size(); ++p)
        {
            const double cost = timeOne (world, chosen[p], settings, note);
            // A failed instance marks the exit status, but the remaining plug-ins and rounds still
            // run.
            if (cost < 0.0)
                status = 1;
            std::printf ("round %d  %-60s %8.2f\n", round, settings.uris[p].c_str(), 1000.0 * cost);
            // Shows each result as soon as it is measured, even when the output goes to a pipe or
            // file and would be buffered.
            std::fflush (stdout);
        }

    lilv_world_free (world);
    return status;
}
