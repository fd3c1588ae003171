// SDL's audio thread: decodes, converts and mixes sound into the device's
// buffer and keeps the sound clock.
#include "media/player/Playback.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <system_error>

#include "media/common/FFUtils.h"
#include "media/common/FFmpegLogger.h"
#include "media/common/MainThread.h"
#include "media/loader/FFmpegLoader.h"
#include "media/loader/UnicodeProtocol.h"
#include "media/player/MediaPlay.h"

// ---- sound (SDL's audio thread)

int TPlayback::AudioDecodeFrame() {
  // Decoded frames are taken before any new packet is sent, so one packet can yield several
  // frames. A packet is fetched only when the decoder has none ready. The call returns the byte
  // count from ConvertAudioFrame, or -1 when paused, aborted or given no packet, which FillAudio
  // turns into a silence chunk.
  for (;;) {
    int ret = lavc.avcodec_receive_frame(AudioDecoder, AudioFrame);
    if (ret >= 0) {
      ++Shared.Decoded;
      if (AudioSkipTo != AV_NOPTS_VALUE && AudioFrame->pts != AV_NOPTS_VALUE && AudioFrame->sample_rate > 0) {
        // After an exact seek the sound starts with the picture.
        const double end = av_q2d(AudioSt->time_base) * static_cast<double>(AudioFrame->pts) +
                           static_cast<double>(AudioFrame->nb_samples) / AudioFrame->sample_rate;
        // The frame's end is compared in AV_TIME_BASE units. For example, time base 1/48000, pts
        // 96000 and 1024 samples at 48000 Hz end at about 2.0213 s (2021333). With a skip target
        // of 3000000 the frame is dropped whole.
        if (end * AV_TIME_BASE <= static_cast<double>(AudioSkipTo)) {
          lavu.av_frame_unref(AudioFrame);
          continue;
        }
      }
      // The first frame reaching past the target ends the skipping, so later frames are never
      // compared.
      AudioSkipTo = AV_NOPTS_VALUE;
      const int size = ConvertAudioFrame();
      lavu.av_frame_unref(AudioFrame);
      // A frame that cannot be converted is dropped, and decoding goes on with the next one.
      if (size < 0) continue;
      return size;
    }
    // Between packets.
    if (Paused || AudioQueue.Aborted()) return -1;
    if (AudioQueue.Get(AudioPkt, false) <= 0) return -1;
    // A flush marker carries the exact seek time that DoSeek put in its pts. The decoder is
    // flushed so no sound from before the seek comes out.
    if (TPacketQueue::IsFlushMarker(AudioPkt)) {
      AudioPkt->data = nullptr;
      AudioSkipTo = AudioPkt->pts;
      lavc.avcodec_flush_buffers(AudioDecoder);
      continue;
    }
    // This gives a coarse clock from the packet, which ConvertAudioFrame refines with each frame's
    // own pts.
    if (AudioPkt->pts != AV_NOPTS_VALUE)
      AudioClock = av_q2d(AudioSt->time_base) * static_cast<double>(AudioPkt->pts);
    ret = lavc.avcodec_send_packet(AudioDecoder, AudioPkt);
    lavc.av_packet_unref(AudioPkt);
    // EAGAIN and end of stream are normal in the send/receive cycle and are not logged.
    if (ret < 0 && ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
      Host.LogInfo("avcodec_decode_audio2() failed");
  }
}

int TPlayback::ConvertAudioFrame() {
  AVFrame* f = AudioFrame;
  // The resampler is rebuilt only when the source format, rate or layout changes. Frames already
  // in S16 at the device's rate and channel count are copied as they are.
  const bool sameInput = f->format == AudioSrcFormat && f->sample_rate == AudioSrcRate &&
                         lavu.av_channel_layout_compare(&f->ch_layout, &AudioSrcLayout) == 0;
  if (!sameInput) {
    if (AudioConvert) swr.swr_free(&AudioConvert);
    AudioConvertFailed = false;
    const bool direct = f->format == AV_SAMPLE_FMT_S16 && f->sample_rate == AudioFreq &&
                        f->ch_layout.nb_channels == AudioChannels;
    if (!direct) {
      int ret = swr.swr_alloc_set_opts2(&AudioConvert, &AudioLayout, AV_SAMPLE_FMT_S16, AudioFreq,
                                        &f->ch_layout, static_cast<AVSampleFormat>(f->format),
                                        f->sample_rate, 0, nullptr);
      if (ret >= 0) ret = swr.swr_init(AudioConvert);
      if (ret < 0) {
        if (AudioConvert) swr.swr_free(&AudioConvert);
        AudioConvertFailed = true;
        const char* from = lavu.av_get_sample_fmt_name(static_cast<AVSampleFormat>(f->format));
        Host.ReportError(Format("Cannot convert %s sample format to %s sample format",
                                   from ? from : "unknown",
                                   lavu.av_get_sample_fmt_name(AV_SAMPLE_FMT_S16)),
                            false);
      }
    }
    // The source is recorded even after a failure, so the error is reported once per input change
    // and not for every frame.
    AudioSrcFormat = f->format;
    AudioSrcRate = f->sample_rate;
    lavu.av_channel_layout_uninit(&AudioSrcLayout);
    lavu.av_channel_layout_copy(&AudioSrcLayout, &f->ch_layout);
  }
  if (AudioConvertFailed) return -1;
  if (f->pts != AV_NOPTS_VALUE)
    AudioClock = av_q2d(AudioSt->time_base) * static_cast<double>(f->pts);
  // S16 takes 2 bytes per sample, so one interleaved sample frame is 2 bytes times the channel
  // count.
  const int frameBytes = 2 * AudioChannels;
  int bytes;
  if (AudioConvert) {
    // The input count is scaled to the output rate, with 256 frames of slack for the resampler's
    // delay. For example, 1024 samples from 44100 Hz to 48000 Hz give 1114 + 256 = 1370 frames, or
    // 5480 bytes in stereo.
    const int capacity = static_cast<int>(
        static_cast<int64_t>(f->nb_samples) * AudioFreq / std::max(f->sample_rate, 1) + 256);
    if (AudioBuf.size() < static_cast<size_t>(capacity) * frameBytes)
      AudioBuf.resize(static_cast<size_t>(capacity) * frameBytes);
    uint8_t* out = AudioBuf.data();
    const int samples = swr.swr_convert(AudioConvert, &out, capacity,
                                        const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    if (samples < 0) {
      Host.ReportError("av_audio_convert() failed", false);
      return -1;
    }
    bytes = samples * frameBytes;
  } else {
    // S16 is packed, so every channel is interleaved in data[0].
    bytes = f->nb_samples * frameBytes;
    if (AudioBuf.size() < static_cast<size_t>(bytes)) AudioBuf.resize(bytes);
    std::memcpy(AudioBuf.data(), f->data[0], bytes);
  }
  // AudioClock ends at the time just past this buffer. For example, 4096 bytes of stereo at 48000
  // Hz add 4096 / 192000 ≈ 0.0213 s.
  AudioClock = AudioClock + static_cast<double>(bytes) / (frameBytes * AudioFreq);
  return bytes;
}

void TPlayback::AudioCallback(void* opaque, uint8_t* stream, int length) {
  static_cast<TPlayback*>(opaque)->FillAudio(stream, length);
}

void TPlayback::FillAudio(uint8_t* stream, int length) {
  // While the sound waits for the first picture, handed seconds stay 0 so the clock does not
  // advance.
  if (SoundWaitsForPicture && PlayerNow() < SoundWaitEnd) {
    // Sound started before the first picture is decoded would run ahead of
    // it, and the first pictures would be dropped to catch up.
    std::memset(stream, 0, length);
    AudioHandedSeconds = 0;
    Shared.AudioCallbackTimeUs = lavu.av_gettime_relative();
    Host.MonitorAudio(stream, length);
    return;
  }
  uint8_t* const begin = stream;
  const int total = length;
  int soundBytes = 0;
  while (length > 0) {
    if (AudioBufIndex >= AudioBufSize) {
      const int size = AudioDecodeFrame();
      // Once the queue is aborted, the rest of the device buffer is zeroed and the fill stops.
      if (AudioQueue.Aborted()) {
        std::memset(stream, 0, length);
        break;
      }
      if (size < 0) {
        std::memset(AudioBuf.data(), 0, SilenceChunkBytes);
        // Silence is marked so it is neither counted as handed sound nor subtracted from the
        // clock.
        AudioBufSilence = true;
        AudioBufSize = SilenceChunkBytes;
      } else {
        if (ShowMode == smWaveform) UpdateSampleArray(size);
        AudioBufSilence = false;
        AudioBufSize = size;
      }
      AudioBufIndex = 0;
    }
    const int n = std::min<int>(AudioBufSize - AudioBufIndex, length);
    const uint8_t* source = AudioBuf.data() + AudioBufIndex;
    const int volume = Host.AudioVolume();
    if (Host.Mute() || volume <= 0) {
      std::memset(stream, 0, n);
    } else if (volume >= SDL_MIX_MAXVOLUME) {
      std::memcpy(stream, source, n);
    } else {
      // SDL_MixAudioFormat adds into the destination, so the destination is zeroed first to scale
      // the source alone.
      std::memset(stream, 0, n);
      sdl.SDL_MixAudioFormat(stream, source, AUDIO_S16SYS, static_cast<Uint32>(n), volume);
    }
    if (!AudioBufSilence) soundBytes += n;
    length -= n;
    stream += n;
    AudioBufIndex = AudioBufIndex + n;
  }
  const int bytesPerSecond = AudioFreq * 2 * AudioChannels;
  if (bytesPerSecond > 0) {
    double end = AudioClock;
    // Bytes still waiting in the buffer are not yet played. For example, with a clock of 10.0 s
    // and 9600 bytes left at 192000 B/s, the callback clock is 9.95 s.
    if (!AudioBufSilence) end -= static_cast<double>(AudioBufSize - AudioBufIndex) / bytesPerSecond;
    AudioClockAtCallback = end;
    // Only real sound counts here; SoundSinkMain waits when this is 0.
    AudioHandedSeconds = static_cast<double>(soundBytes) / bytesPerSecond;
  }
  Shared.AudioCallbackTimeUs = lavu.av_gettime_relative();
  Host.MonitorAudio(begin, total);
}

bool TPlayback::OpenSound(const SDL_AudioSpec& wanted, SDL_AudioSpec& obtained) {
  // When free running, no device is opened. The callback size is samples × channels × 2, for
  // example 1024 × 2 × 2 = 4096 bytes.
  if (wanted.freq > 0 && Options.FreeRun) {
    // What the device would take at each callback.
    obtained = wanted;
    obtained.size = static_cast<Uint32>(wanted.samples) * wanted.channels * 2;
    return true;
  }
  // A zero sample rate never opens a device and is reported as having no sample rate.
  AudioDevice = wanted.freq > 0 ? sdl.SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0) : 0;
  if (AudioDevice != 0) return true;
  Host.ReportError(std::string("SDL_OpenAudio() failed: ") +
                       (wanted.freq > 0 ? sdl.SDL_GetError() : "no sample rate"),
                   false);
  return false;
}

bool TPlayback::StartSound() {
  if (!Options.FreeRun) {
    // Unpausing the device starts SDL calling AudioCallback.
    sdl.SDL_PauseAudioDevice(AudioDevice, 0);
    return true;
  }
  try {
    soundSinkThread_.Start([this] { SoundSinkMain(); });
  } catch (const std::system_error&) {
    Host.ReportError("SDL_CreateThread() failed.", false);
    return false;
  }
  return true;
}

void TPlayback::CloseSound() {
  if (Options.FreeRun) {
    // The sink loop ends once the audio queue is aborted, which CloseComponent does before this
    // call.
    soundSinkThread_.Join();
  } else {
    sdl.SDL_CloseAudioDevice(AudioDevice);
    AudioDevice = 0;
  }
}

void TPlayback::SoundSinkMain() {
  // With a zero AudioHwBufSize the buffer is empty and the loop never runs.
  std::vector<uint8_t> buffer(AudioHwBufSize);
  while (!AudioQueue.Aborted() && !buffer.empty()) {
    FillAudio(buffer.data(), static_cast<int>(buffer.size()));
    if (AudioHandedSeconds > 0) continue;
    // Only filler came: wait for sound rather than spin on silence.
    if (Paused)
      Sleep(10);
    else
      AudioQueue.WaitForPacket(std::chrono::milliseconds(10));
  }
}

void TPlayback::UpdateSampleArray(int bytes) {
  const auto* samples = reinterpret_cast<const int16_t*>(AudioBuf.data());
  int count = bytes / 2;
  std::lock_guard<std::mutex> g(SampleLock);
  // The sample array is a ring. For example, with size 1000, index 900 and 300 samples, 100
  // samples go to 900..999, then 200 go to 0..199, leaving the index at 200.
  while (count > 0) {
    const int n = std::min(count, SampleArraySize - SampleArrayIndex);
    std::memcpy(SampleArray.data() + SampleArrayIndex, samples, static_cast<size_t>(n) * 2);
    samples += n;
    count -= n;
    SampleArrayIndex = (SampleArrayIndex + n) % SampleArraySize;
  }
}
