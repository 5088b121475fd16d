/*
 * Starts PortAudio with descriptor 2 pointed at a temporary file and looks there for ALSA's
 * message prefix; redirecting the descriptor also catches what a C library prints.
 */
#include "platform/audio/alsa_quiet.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/audio/audio_devices.h"

namespace hell {
namespace {

// Everything written to file descriptor 2 while `f` runs.
template <typename F>
std::string stderr_of(F f) {
  char path[] = "/tmp/alsa_quiet_test_XXXXXX";
  const int capture = mkstemp(path);
  EXPECT_GE(capture, 0);
  // Text buffered earlier must go to the real stderr, not into the capture.
  std::fflush(stderr);
  const int saved = dup(2);
  dup2(capture, 2);
  f();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  // The duplicated descriptor shares its file offset, which the writes left at the end.
  lseek(capture, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = read(capture, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(capture);
  unlink(path);
  return text;
}

TEST(AlsaQuiet, NothingFromAlsaReachesStderrWhenTheSoundSystemStarts) {
  silence_alsa_messages();
  silence_alsa_messages();  // idempotent
#if __has_include(<alsa/asoundlib.h>)
  EXPECT_TRUE(alsa_messages_silenced());
#endif
  const std::string text = stderr_of([] {
    const PortAudioSession session;
    output_devices(session);
  });
  EXPECT_EQ(text.find("ALSA lib"), std::string::npos) << text;
}

}  // namespace
}  // namespace hell
