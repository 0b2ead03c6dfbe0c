// The Ogg Vorbis writer behind every generated sound and song, and the shared synth helpers.
#include <vorbis/vorbisenc.h>

#include <cstdio>

#include "synth.h"

namespace synth {

namespace {

constexpr int SineTableSize = 4096;

struct SineTable {
  // The extra entry closes the circle, so that interpolation from the last step, index 4095, can
  // read index 4096.
  float values[SineTableSize + 1];
  SineTable() {
    for (int i = 0; i <= SineTableSize; ++i) values[i] = std::sin(TwoPi * i / SineTableSize);
  }
};

const SineTable& Table() {
  // Built on the first call. C++ guards the initialisation of a local static, which matters
  // because GenerateSounds makes effects on two threads.
  static const SineTable table;
  return table;
}

bool WritePage(FILE* out, const ogg_page& page) {
  return fwrite(page.header, 1, page.header_len, out) == static_cast<size_t>(page.header_len) &&
         fwrite(page.body, 1, page.body_len, out) == static_cast<size_t>(page.body_len);
}

}  // namespace

float Sine(double cycles) {
  // Subtracting the floor also wraps negative phases: -0.25 becomes 0.75.
  double frac = cycles - std::floor(cycles);
  double position = frac * SineTableSize;
  int i = static_cast<int>(position);
  // The fraction between two entries: 0.1 cycles is position 409.6, so entry 409 is blended 0.6 of
  // the way to entry 410.
  float t = static_cast<float>(position - i);
  const float* v = Table().values;
  return v[i] + (v[i + 1] - v[i]) * t;
}

void Normalise(std::vector<float>& samples, float peak) {
  float loudest = 0;
  for (float s : samples) loudest = std::fmax(loudest, std::fabs(s));
  // A silent or empty buffer is left as it is, avoiding a division by zero.
  if (loudest <= 0) return;
  float scale = peak / loudest;
  for (float& s : samples) s *= scale;
}

void FadeOut(std::vector<float>& samples, float seconds, int channels) {
  int frames = static_cast<int>(samples.size()) / channels;
  int fade = Frames(seconds);
  // A fade longer than the sound would otherwise index before its first frame.
  if (fade > frames) fade = frames;
  for (int i = 0; i < fade; ++i) {
    float g = static_cast<float>(i) / fade;  // 0 at the very end
    int frame = frames - 1 - i;
    for (int c = 0; c < channels; ++c) samples[frame * channels + c] *= g;
  }
}

int WriteOggVorbis(const std::string& path, const std::vector<float>& samples, int channels,
                   float quality) {
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) {
    fprintf(stderr, "assetgen: cannot write %s\n", path.c_str());
    return 0;
  }
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, SampleRate, quality) != 0) {
    fprintf(stderr, "assetgen: the Vorbis encoder refused %s\n", path.c_str());
    vorbis_info_clear(&info);
    fclose(out);
    return 0;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_comment_add_tag(&comment, "ENCODER", "tesselcraft assetgen");
  vorbis_dsp_state dsp;
  vorbis_block block;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 0x7e55e1);  // a fixed serial: the same bytes on every build

  bool ok = true;
  ogg_packet header, headerComment, headerCode;
  // A Vorbis stream opens with these three packets in this order. Flushing, rather than waiting
  // for full pages, makes the audio start on a fresh page.
  vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &headerComment);
  ogg_stream_packetin(&stream, &headerCode);
  ogg_page page;
  while (ogg_stream_flush(&stream, &page) != 0) ok = ok && WritePage(out, page);

  const long frames = static_cast<long>(samples.size()) / channels;
  const long chunk = 4096;
  long at = 0;
  bool ended = false;
  bool finished = false;
  while (!ended) {
    // 10000 frames go in as 4096, 4096 and 1808; the next round finds n at 0 and signals the end.
    long n = frames - at < chunk ? frames - at : chunk;
    if (n > 0) {
      // The encoder wants one array per channel, so the interleaved samples are split up here.
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      for (long i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c) buffer[c][i] = samples[(at + i) * channels + c];
      }
      vorbis_analysis_wrote(&dsp, static_cast<int>(n));
      at += n;
    } else if (!finished) {
      // A count of zero tells the encoder that no more input follows, so it releases the blocks it
      // still holds and marks the last packet.
      vorbis_analysis_wrote(&dsp, 0);  // end of stream
      finished = true;
    } else {
      break;  // every block is out
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      // With a null packet the result goes through the bitrate manager, from which flushpacket
      // then collects it.
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_pageout(&stream, &page) != 0) {
          // After a failed write no further page is written, but encoding runs on to its end, so
          // the cleanup below is still reached.
          ok = ok && WritePage(out, page);
          if (ogg_page_eos(&page)) ended = true;
        }
      }
    }
  }
  // Teardown reverses the set-up: the block belongs to the dsp state, which in turn refers to
  // info, so info goes last.
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  ok = (fclose(out) == 0) && ok;
  if (!ok) fprintf(stderr, "assetgen: writing %s failed\n", path.c_str());
  return ok ? 1 : 0;
}

}  // namespace synth
