// The video writer's threads: frames handed over from the caller's thread
// pass the conversion and encoding threads whole and in order (each frame is
// one flat grey level that rises, so a frame torn or swapped on the way
// shows in the decoded video), hurrying drops only the tail and still gives a
// file that decodes, and abandoning in the middle of a stream stops every
// thread and leaves no file. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "common/decoded_video.h"
#include "common/temp_folder.h"
#include "video_writer.h"

namespace vortelle::app {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 36;
constexpr int kFps = 30;
constexpr int kRate = 48000;
constexpr int kFrames = 40;

std::vector<std::uint8_t> greyFrame(int level) {
    std::vector<std::uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = rgba[i + 1] = rgba[i + 2] = static_cast<std::uint8_t>(level);
        rgba[i + 3] = 255;
    }
    return rgba;
}

// The mean luma of each decoded frame, in order.
std::vector<double> decodedLevels(const std::string& path) {
    std::vector<double> levels;
    vortelle::testing::forEachDecodedFrame(path, [&](const AVFrame& frame) {
        double sum = 0.0;
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) sum += frame.data[0][y * frame.linesize[0] + x];
        }
        levels.push_back(sum / (frame.width * frame.height));
    });
    return levels;
}

TEST(VideoWriterThreads, FramesArriveWholeAndInOrder) {
    av_log_set_level(AV_LOG_ERROR);
    testing::TempFolder folder("video-writer");
    const std::string path = folder.file("levels.mp4");
    VideoWriter writer;
    ASSERT_TRUE(writer.open(
        {.path = path, .width = kWidth, .height = kHeight, .fps = kFps, .audioRate = kRate}))
        << writer.error();
    const std::vector<float> silence(static_cast<size_t>(kRate / kFps) * 2, 0.0f);
    for (int i = 0; i < kFrames; ++i) ASSERT_TRUE(writer.write(greyFrame(40 + 4 * i), silence));
    ASSERT_TRUE(writer.finish()) << writer.error();

    const std::vector<double> levels = decodedLevels(path);
    ASSERT_EQ(levels.size(), static_cast<size_t>(kFrames));
    for (int i = 1; i < kFrames; ++i) {
        // Four grey levels apart in RGB are about 3.4 apart in limited-range luma.
        EXPECT_NEAR(levels[i] - levels[i - 1], 4.0 * 219.0 / 255.0, 1.0) << i;
    }
}

// As a second Ctrl-C does: set from another thread while frames are queued.
TEST(VideoWriterThreads, HurryingDropsOnlyTheTailAndTheFileStillDecodes) {
    av_log_set_level(AV_LOG_ERROR);
    testing::TempFolder folder("video-writer-hurry");
    const std::string path = folder.file("hurried.mp4");
    std::atomic<bool> hurry{false};
    VideoWriter writer;
    ASSERT_TRUE(writer.open({.path = path,
                             .width = kWidth,
                             .height = kHeight,
                             .fps = kFps,
                             .audioRate = kRate,
                             .hurry = &hurry}))
        << writer.error();
    const std::vector<float> silence(static_cast<size_t>(kRate / kFps) * 2, 0.0f);
    for (int i = 0; i < kFrames; ++i) {
        if (i == kFrames / 2) hurry = true;
        ASSERT_TRUE(writer.write(greyFrame(40 + 4 * i), silence));
    }
    ASSERT_TRUE(writer.finish()) << writer.error();

    const std::vector<double> levels = decodedLevels(path);
    EXPECT_EQ(static_cast<std::int64_t>(levels.size()), writer.framesWritten());
    ASSERT_GT(levels.size(), 0u);
    EXPECT_LE(levels.size(), static_cast<size_t>(kFrames / 2));
    for (size_t i = 1; i < levels.size(); ++i) {
        EXPECT_NEAR(levels[i] - levels[i - 1], 4.0 * 219.0 / 255.0, 1.0) << i;
    }
    EXPECT_EQ(std::filesystem::directory_iterator(folder.root())->path().filename(), "hurried.mp4");
}

TEST(VideoWriterThreads, AbandoningMidStreamStopsAndLeavesNothing) {
    testing::TempFolder folder("video-writer-abandon");
    const std::string path = folder.file("never.webm");
    VideoWriter writer;
    ASSERT_TRUE(writer.open(
        {.path = path, .width = kWidth, .height = kHeight, .fps = kFps, .audioRate = 44100}))
        << writer.error();
    const std::vector<float> tone(static_cast<size_t>(44100 / kFps) * 2, 0.25f);
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(writer.write(greyFrame(128), tone));
    writer.abandon();
    EXPECT_FALSE(writer.write(greyFrame(128), tone));
    EXPECT_TRUE(std::filesystem::is_empty(folder.root()));
}

}  // namespace
}  // namespace vortelle::app
