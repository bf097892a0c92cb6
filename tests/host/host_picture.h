/* The picture a host's target shows of tests/host/fixtures/gradient.vort, held against the
 * approved one in tests/host/golden/, by the Linux C host (on GL) and the Windows one (on
 * Direct3D 11) alike: so both plug-ins are held to one picture, which the Linux plug-in
 * made and scripts/approve-goldens approved. The rule is the golden frames' own: most
 * channels within 6 of the approved value, at most 0.5 % of the pixels beyond.
 *
 * The preset's picture is the same at every frame and for any sound: a free-running
 * plug-in shows no particular frame at a particular moment, so only such a picture can
 * be compared. It still runs the whole way: the engine's composite pass with a preset
 * shader, the output surface and its share, and the host-side drawer over the host's
 * target, where a flipped axis, a shifted texture coordinate or a half-drawn frame shows.
 *
 * C99, for both host programs; each includes it once. */
#ifndef VORTELLE_TESTS_HOST_HOST_PICTURE_H
#define VORTELLE_TESTS_HOST_HOST_PICTURE_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#if defined(__GNUC__)
/* stb declares static functions this file does not define or use. */
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb_image.h>
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

enum { kPictureWidth = 128, kPictureHeight = 72, kPictureChannelTolerance = 6 };
#define HOST_PICTURE_NAME "plugin_gradient"
#define HOST_PICTURE_MAX_OUTLIER_SHARE 0.005

/* Compares rgba (kPictureWidth x kPictureHeight, RGBA, rows top-down) with the approved
 * PNG. Writes the picture as OUT/plugin_gradient.png and its outliers (white) as
 * OUT/plugin_gradient.diff.png, prints the verdict as "golden plugin_gradient: ..." and
 * returns 1 when it is within the rule; otherwise 0 with the reason in `why`. */
static int holdPictureToApproved(const unsigned char* rgba, const char* approvedPath,
                                 const char* outFolder, char* why, int whySize) {
    char path[1024];
    snprintf(path, sizeof path, "%s/%s.png", outFolder, HOST_PICTURE_NAME);
    stbi_write_png(path, kPictureWidth, kPictureHeight, 4, rgba, kPictureWidth * 4);
    int width = 0, height = 0, channels = 0;
    unsigned char* approved = stbi_load(approvedPath, &width, &height, &channels, 4);
    if (!approved || width != kPictureWidth || height != kPictureHeight) {
        snprintf(why, (size_t)whySize, "no approved %dx%d picture in %s", kPictureWidth,
                 kPictureHeight, approvedPath);
        printf("golden %s: new (no approved picture yet): %s\n", HOST_PICTURE_NAME, path);
        stbi_image_free(approved);
        return 0;
    }
    static unsigned char mask[kPictureWidth * kPictureHeight * 3];
    int outliers = 0, worst = 0;
    for (int i = 0; i < kPictureWidth * kPictureHeight; ++i) {
        int pixelWorst = 0;
        for (int c = 0; c < 3; ++c) {
            const int d = abs((int)rgba[i * 4 + c] - (int)approved[i * 4 + c]);
            if (d > pixelWorst) pixelWorst = d;
        }
        if (pixelWorst > worst) worst = pixelWorst;
        const int outlier = pixelWorst > kPictureChannelTolerance;
        outliers += outlier;
        memset(mask + i * 3, outlier ? 255 : 0, 3);
    }
    stbi_image_free(approved);
    snprintf(path, sizeof path, "%s/%s.diff.png", outFolder, HOST_PICTURE_NAME);
    stbi_write_png(path, kPictureWidth, kPictureHeight, 3, mask, kPictureWidth * 3);
    const int allowed = (int)(HOST_PICTURE_MAX_OUTLIER_SHARE * kPictureWidth * kPictureHeight);
    const int within = outliers <= allowed;
    printf("golden %s: %d outliers of %d allowed, worst channel difference %d: %s\n",
           HOST_PICTURE_NAME, outliers, allowed, worst,
           within ? "within tolerance" : "beyond tolerance");
    if (!within)
        snprintf(why, (size_t)whySize,
                 "%d pixels differ from %s by more than %d (worst %d); see %s/%s.png and .diff.png",
                 outliers, approvedPath, kPictureChannelTolerance, worst, outFolder,
                 HOST_PICTURE_NAME);
    return within;
}

#endif
