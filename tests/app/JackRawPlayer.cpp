// Plays a file of 32-bit float mono samples (as `sox in.wav -t f32 out.raw` writes them) into a
// JACK input port, once, from the first cycle in which its own port is connected; then exits.
//   jack_raw_player <client name> <samples.raw> <destination port>
#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace
{
// Shared by main and JACK's process thread. The samples are filled before the client is activated
// and the position belongs to the callback alone, so only the flag that main polls has to be
// atomic.
struct Player
{
    jack_port_t* port = nullptr;
    std::vector<float> samples;
    size_t position = 0;
    std::atomic<bool> finished { false };
};

// Called by JACK on its real-time thread once per cycle, so it neither locks nor allocates. The
// port's buffer is zeroed first, which covers cycles without a connection and the tail of the last
// one.
int process (jack_nframes_t frames, void* argument)
{
    auto& player = *static_cast<Player*> (argument);
    auto* out = static_cast<float*> (jack_port_get_buffer (player.port, frames));

    for (jack_nframes_t i = 0; i < frames; ++i)
        out[i] = 0.0f;

    if (player.finished.load() || jack_port_connected (player.port) == 0)
        return 0;

    // With 300 samples and cycles of 128 frames, three cycles take 128, 128 and 44 samples; the
    // other 84 frames stay silent.
    for (jack_nframes_t i = 0; i < frames && player.position < player.samples.size(); ++i)
        out[i] = player.samples[player.position++];

    if (player.position == player.samples.size())
        player.finished.store (true);

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf (stderr, "usage: jack_raw_player <client name> <samples.raw> <destination port>\n");
        return 2;
    }

    Player player;
    std::ifstream file (argv[2], std::ios::binary);
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    // Only whole samples count: 10 bytes give 2 floats and the last 2 bytes are left out.
    player.samples.resize (bytes.size() / sizeof (float));
    std::copy (bytes.begin(), bytes.begin() + static_cast<long> (player.samples.size() * sizeof (float)),
               reinterpret_cast<char*> (player.samples.data()));

    // A file that cannot be opened yields no bytes and ends here too.
    if (player.samples.empty())
    {
        std::fprintf (stderr, "jack_raw_player: no samples in %s\n", argv[2]);
        return 1;
    }

    // Fails when no server runs instead of starting one.
    jack_client_t* client = jack_client_open (argv[1], JackNoStartServer, nullptr);

    if (client == nullptr)
    {
        std::fprintf (stderr, "jack_raw_player: no JACK server\n");
        return 1;
    }

    player.port = jack_port_register (client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (client, process, &player);

    // The order matters: JACK connects the ports of active clients only.
    if (player.port == nullptr || jack_activate (client) != 0
        || jack_connect (client, jack_port_name (player.port), argv[3]) != 0)
    {
        std::fprintf (stderr, "jack_raw_player: cannot play into %s\n", argv[3]);
        jack_client_close (client);
        return 1;
    }

    while (! player.finished.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    // Closing the client ends the callbacks, which use the player on this stack, before main
    // returns.
    jack_client_close (client);
    std::printf ("played %zu samples\n", player.samples.size());
    return 0;
}
