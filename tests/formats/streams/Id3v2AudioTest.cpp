// The unified audio attributes as the ID3v2 reader's stream description feeds them.

#include <gtest/gtest.h>

#include "formats/id3v2/ID3v2Tag.h"
#include "tags/Tags.h"

namespace bexo {
namespace {

// The attributes are written through the ID3v2 tag after the view exists, so the view reads them
// at call time; MPEG reports 0 bits per sample, and an unknown channel mode reports 0 channels.
TEST(Id3v2Audio, MpegChannelsAndNoSampleSize) {
  struct Case {
    TMPEGChannelMode mode;
    uint16_t channels;
  } cases[] = {{tmpegcmMono, 1}, {tmpegcmJointStereo, 2}, {tmpegcmStereo, 2}, {tmpegcmDualChannel, 2},
               {tmpegcmUnknown, 0}};
  for (const Case& c : cases) {
    TTags tags;
    TStreamAttributes& a = tags.ID3v2Tag->Attributes;
    a.SourceFileType = sftMPEG;
    a.MPEGInfo.ChannelMode = c.mode;
    a.MPEGInfo.SampleRate = 44100;
    a.SampleCount = 88200;
    a.PlayTime = 2.0;
    a.BitRate = 128;
    const TSourceAudioAttributes& s = *tags.SourceAudioAttributes;
    EXPECT_EQ(s.Channels(), c.channels);
    EXPECT_EQ(s.SamplesPerSec(), 44100u);
    EXPECT_EQ(s.BitsPerSample(), 0);
    EXPECT_EQ(s.SampleCount(), 88200);
    EXPECT_EQ(s.BitRate(), 128);
    EXPECT_DOUBLE_EQ(s.PlayTime(), 2.0);
    EXPECT_EQ(tags.AudioID3v2().source, TAudioSource::MPEG);
  }
}

TEST(Id3v2Audio, ContainerSources) {
  TTags tags;
  TStreamAttributes& a = tags.ID3v2Tag->Attributes;
  const TSourceAudioAttributes& s = *tags.SourceAudioAttributes;

  a.SourceFileType = sftRF64;
  a.WAVInfo.Channels = 2;
  a.WAVInfo.SamplesPerSec = 48000;
  a.WAVInfo.BitsPerSample = 24;
  a.SampleCount = 48000;
  a.PlayTime = 1.0;
  a.BitRate = 2304;
  EXPECT_EQ(tags.AudioID3v2().source, TAudioSource::RF64);
  EXPECT_EQ(s.BitsPerSample(), 24);
  EXPECT_EQ(s.BitRate(), 2304);
  EXPECT_DOUBLE_EQ(s.PlayTime(), 1.0);

  a.Clear();
  a.SourceFileType = sftAIFF;
  // The fields are channels, sample frames, sample size, rate and two strings; the rate 44100.4
  // rounds to 44100 for SamplesPerSec.
  a.AIFFInfo = {2, 66150, 16, 44100.4, "", ""};
  a.PlayTime = 66150 / 44100.4;
  a.BitRate = 1411;
  EXPECT_EQ(s.SamplesPerSec(), 44100u);
  EXPECT_EQ(s.SampleCount(), 66150);
  EXPECT_NEAR(s.PlayTime(), 1.5, 1e-4);  // a fraction, not rounded to whole seconds

  a.Clear();
  // Neither a.BitRate nor a.PlayTime is set, so 5645 comes from DSFInfo as 2 × 2822400 × 1 bit /
  // 1000, rounded, and the play time from DSFInfo.PlayTime.
  a.SourceFileType = sftDSF;
  a.DSFInfo.ChannelNumber = 2;
  a.DSFInfo.SamplingFrequency = 2822400;
  a.DSFInfo.BitsPerSample = 1;
  a.DSFInfo.SampleCount = 4233600;
  a.DSFInfo.PlayTime = 1.5;
  a.SampleCount = 4233600;
  EXPECT_EQ(s.Channels(), 2);
  EXPECT_EQ(s.BitsPerSample(), 1);
  EXPECT_EQ(s.BitRate(), 5645);
  EXPECT_DOUBLE_EQ(s.PlayTime(), 1.5);

  a.Clear();
  // DFF reports 1 bit per sample without any field set, and takes bit rate and play time from
  // DFFInfo.
  a.SourceFileType = sftDFF;
  a.DFFInfo.ChannelNumber = 6;
  a.DFFInfo.SampleRate = 2822400;
  a.DFFInfo.PlayTime = 0.5;
  a.DFFInfo.BitRate = 16934;
  a.SampleCount = 1411200;
  EXPECT_EQ(s.Channels(), 6);
  EXPECT_EQ(s.BitsPerSample(), 1);
  EXPECT_EQ(s.SampleCount(), 1411200);
  EXPECT_EQ(s.BitRate(), 16934);
  EXPECT_DOUBLE_EQ(s.PlayTime(), 0.5);

  // Once cleared, the ID3v2 audio is no longer present and the channel count reads as zero.
  a.Clear();
  EXPECT_FALSE(tags.AudioID3v2().present);
  EXPECT_EQ(s.Channels(), 0);
}

}  // namespace
}  // namespace bexo
