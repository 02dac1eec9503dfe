// Every MPEG, WAV, RF64, AIFF, AIFC, DSF and DFF file of the reference corpus: the attributes read
// from the file's headers agree with what independent readers found, and the play time with what
// the encoder was given (samples per channel over their rate).

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

#include "core/Stream.h"
#include "formats/id3v2/StreamAttributes.h"
#include "support/TestSupport.h"
#include "formats/common/FileKind.h"

namespace bexo {
namespace {

struct CorpusCase {
  const char* file;
  TSourceFileType type;
  bool vbr;
};

const CorpusCase kCorpus[] = {
    {"p01-mpeg1-l3-cbr128-id3v23-id3v1-apev2.mp3", sftMPEG, false},
    {"p02-mpeg1-l3-vbr-xing-id3v24.mp3", sftMPEG, true},
    {"p03-mpeg2-l3-22k-mono-cbr64-id3v24.mp3", sftMPEG, false},
    {"p04-mpeg25-l3-11k-cbr32-id3v23.mp3", sftMPEG, false},
    {"p05-mpeg1-l2-48k-192k-id3v24.mp2", sftMPEG, false},
    {"p06-mpeg1-l3-id3v22.mp3", sftMPEG, false},
    {"p07-mpeg1-l3-id3v24-unsync-footer.mp3", sftMPEG, false},
    {"p08-mpeg1-l3-lyrics3v2-id3v11.mp3", sftMPEG, false},
    {"p09-mpeg1-l3-notags.mp3", sftMPEG, false},
    {"p10-mpeg1-l3-id3v11-only.mp3", sftMPEG, false},
    {"p11-wav-pcm16-44k-info.wav", sftWAVE, false},
    {"p12-wav-pcm24-48k-bext-info.wav", sftWAVE, false},
    {"p13-rf64-pcm16-info.wav", sftRF64, false},
    {"p14-wav-pcm16-info-cart-id3v23.wav", sftWAVE, false},
    {"p15-aiff-pcm16-text-id3v24.aiff", sftAIFF, false},
    {"p16-aifc-none-pcm16-id3v23.aifc", sftAIFF, false},
    {"p17-dsf-dsd64-stereo-id3v23.dsf", sftDSF, false},
    {"p18-dff-dsd64-stereo-diin-comt-id3v24.dff", sftDFF, false},
};

uint32_t Channels(const TStreamAttributes& a) {
  switch (a.SourceFileType) {
    case sftMPEG: return a.MPEGInfo.ChannelMode == tmpegcmMono ? 1 : 2;
    case sftWAVE:
    case sftRF64: return a.WAVInfo.Channels;
    case sftAIFF: return a.AIFFInfo.Channels;
    case sftDSF: return a.DSFInfo.ChannelNumber;
    case sftDFF: return a.DFFInfo.ChannelNumber;
    default: return 0;
  }
}

uint32_t SampleRate(const TStreamAttributes& a) {
  switch (a.SourceFileType) {
    case sftMPEG: return a.MPEGInfo.SampleRate;
    case sftWAVE:
    case sftRF64: return a.WAVInfo.SamplesPerSec;
    case sftAIFF: return uint32_t(std::llround(a.AIFFInfo.SampleRate));
    case sftDSF: return a.DSFInfo.SamplingFrequency;
    case sftDFF: return a.DFFInfo.SampleRate;
    default: return 0;
  }
}

uint32_t BitsPerSample(const TStreamAttributes& a) {
  switch (a.SourceFileType) {
    case sftWAVE:
    case sftRF64: return a.WAVInfo.BitsPerSample;
    case sftAIFF: return a.AIFFInfo.SampleSize;
    case sftDSF: return a.DSFInfo.BitsPerSample;
    case sftDFF: return 1;
    default: return 0;  // MPEG has none
  }
}

class CorpusAttributes : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusAttributes, MatchExpectedStream) {
  const CorpusCase& c = GetParam();
  auto path = test::CorpusFile(c.file);
  std::ifstream in(test::CorpusDir() / "expected" / (std::string(c.file) + ".json"));
  ASSERT_TRUE(in) << c.file;
  nlohmann::json expected = nlohmann::json::parse(in);
  const auto& stream = expected["stream"];
  const auto& source = expected["source"];

  TOpenResult result;
  auto file = TFileStream::Open(path.string(), TOpenMode::Read, result);
  ASSERT_TRUE(file);
  TBufferedStream s(*file);
  TFileKind kind = DetectFileKind(s);
  TStreamAttributes a;
  ReadStreamAttributes(s, kind, LeadingID3v2Size(s), a);

  EXPECT_EQ(a.SourceFileType, c.type);
  EXPECT_EQ(Channels(a), stream["channels"].get<uint32_t>());
  EXPECT_EQ(SampleRate(a), stream["sample_rate"].get<uint32_t>());
  uint32_t bits = stream["bits_per_sample"].is_null() ? 0 : stream["bits_per_sample"].get<uint32_t>();
  EXPECT_EQ(BitsPerSample(a), bits);

  // The encoder's input is the truth for the length: samples per channel over their own rate
  // (p09 was resampled by its encoder, so the input rate, not the stream's, applies).
  double truth = source["samples_per_channel"].get<double>() / source["sample_rate"].get<double>();
  double tolerance = (c.vbr ? 0.02 : 0.01) * truth;
  EXPECT_NEAR(a.PlayTime, truth, tolerance) << c.file;
  EXPECT_GT(a.BitRate, 0u);
  // Without a frame count (a plain CBR stream) the length comes from the byte count alone.
  if (c.type != sftMPEG || a.MPEGInfo.FrameCount > 0) EXPECT_GT(a.SampleCount, 0);
  std::cout << c.file << " play time " << a.PlayTime << " s (reference " << truth << " s), " << a.BitRate
            << " kbit/s, " << a.SampleCount << " samples\n";
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusAttributes, ::testing::ValuesIn(kCorpus),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) {
                           return std::string(info.param.file).substr(0, 3);
                         });

}  // namespace
}  // namespace bexo
