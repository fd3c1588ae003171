// Plays a file through the player component into the in-memory display and
// prints what a viewer would notice, as one JSON object:
//   player_bench FILE [--seconds N]
// Sound goes to SDL's dummy driver unless SDL_AUDIODRIVER says otherwise.

#include "PlayBench.h"

int main(int argc, char** argv) {
  const playbench::TArgs args = playbench::ParseArgs(argc, argv, "player_bench", "player_bench FILE [--seconds N]");
  SetMainThread();
  TMemoryDisplay display(1280, 720);
  return playbench::Run("player_bench", args, display, display,
                        [](std::chrono::milliseconds slice) { WaitAndProcessPendingMessages(slice); });
}
