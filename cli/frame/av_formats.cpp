/*
 * Maps FFmpeg pixel formats to and from the tool's layouts and depths in SAMPLE_LAYOUTS, and picks
 * the format an encoder is given. is_native strips alpha and the full-range yuvj forms, then looks
 * the result up in the table. nearest_layout reads FFmpeg's descriptor to choose a layout and
 * depth for any other format. nearest_offered filters an encoder's list and then lets libavcodec
 * choose. The small enum converters depend on the static_asserts below.
 */
#include "cli/frame/av_formats.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

namespace cli {

namespace {

// The full-range forms store their samples as the limited ones do.
AVPixelFormat limited_form(AVPixelFormat f) {
    // Only these three yuvj forms are mapped; every other format, AV_PIX_FMT_NONE included, comes
    // back unchanged.
    switch (f) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    default: return f;
    }
}

// The planar forms with alpha store their other planes as those without.
AVPixelFormat without_alpha(AVPixelFormat f) {
    const char* name = av_get_pix_fmt_name(f);
    // A null name or one not starting "yuva" returns the format unchanged; otherwise, for example,
    // "yuva420p10le" becomes "yuv420p10le".
    if (name == nullptr || std::strncmp(name, "yuva", 4) != 0) return f;
    return av_get_pix_fmt((std::string("yuv") + (name + 4)).c_str());
}

}  // namespace

AVPixelFormat pixel_format_of(chroma_layout layout, int depth) {
    const sample_layout* s = find_layout(layout, depth);
    // The string_view is copied into a std::string because av_get_pix_fmt needs a null-terminated
    // name.
    return s != nullptr ? av_get_pix_fmt(std::string(s->av_name).c_str()) : AV_PIX_FMT_NONE;
}

bool is_native(AVPixelFormat f, chroma_layout& layout, int& depth) {
    // Alpha is stripped first, then the full range, so yuvj420p ends as yuv420p and matches the
    // 4:2:0 8-bit row.
    const AVPixelFormat plain = limited_form(without_alpha(f));
    for (const sample_layout& s : SAMPLE_LAYOUTS)
        if (plain != AV_PIX_FMT_NONE && pixel_format_of(s.layout, s.depth) == plain) {
            layout = s.layout;
            depth = s.depth;
            return true;
        }
    return false;
}

void nearest_layout(AVPixelFormat f, chroma_layout& layout, int& depth) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    layout = chroma_layout::c420;
    depth = 8;
    // A format without a descriptor keeps the 4:2:0 8-bit default.
    if (d == nullptr) return;
    int bits = 0;
    for (int c = 0; c < d->nb_components; ++c) bits = std::max(bits, d->comp[c].depth);
    // The least of the tool's depths that holds the bits, else the greatest.
    depth = 0;
    // With 11 bits in a component the loop picks 12; with 8 bits it picks 8.
    for (const sample_layout& s : SAMPLE_LAYOUTS)
        if (s.depth >= bits && (depth == 0 || s.depth < depth)) depth = s.depth;
    // Only bits beyond every depth in the table, more than 16, reach this fallback.
    if (depth == 0)
        for (const sample_layout& s : SAMPLE_LAYOUTS) depth = std::max(depth, s.depth);
    const bool colour_model_rgb = (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_BAYER)) != 0;
    // An alpha component is not counted, so grey with alpha (two components) counts as one colour
    // component and is filtered as mono.
    const int colour_components = d->nb_components - ((d->flags & AV_PIX_FMT_FLAG_ALPHA) ? 1 : 0);
    // A format with horizontal subsampling only, such as 4:1:1, falls to the last branch and
    // becomes 4:2:2.
    if (colour_model_rgb)
        layout = chroma_layout::c444;
    else if (colour_components == 1)
        layout = chroma_layout::mono;
    else if (d->log2_chroma_h > 0)
        // 4:2:0 and 4:1:0; 4:4:0 keeps its vertical detail only as 4:4:4.
        layout = d->log2_chroma_w > 0 ? chroma_layout::c420 : chroma_layout::c444;
    else
        layout = d->log2_chroma_w > 0 ? chroma_layout::c422 : chroma_layout::c444;
}

AVPixelFormat with_alpha(chroma_layout layout, int depth) {
    const sample_layout* s = find_layout(layout, depth);
    // Rows with an empty alpha name, such as 4:2:0 at 12 bits, have no FFmpeg format with alpha.
    if (s == nullptr || s->av_alpha_name.empty()) return AV_PIX_FMT_NONE;
    return av_get_pix_fmt(std::string(s->av_alpha_name).c_str());
}

bool is_full_range_form(AVPixelFormat f) { return limited_form(f) != f; }

bool is_rgb(AVPixelFormat f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    return d != nullptr && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_BAYER)) != 0;
}

AVPixelFormat nearest_offered(const AVPixelFormat* offered, AVPixelFormat frames,
                              bool limited_range) {
    // A null list means the encoder takes any format, so the frames go to it as they are.
    if (offered == nullptr) return frames;
    // Paletted formats and those with fewer than three components, such as grey, do not count as
    // YUV here.
    const auto is_yuv = [](AVPixelFormat f) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
        return d != nullptr && !is_rgb(f) && (d->flags & AV_PIX_FMT_FLAG_PAL) == 0 &&
               d->nb_components >= 3;
    };
    const AVPixelFormat* first_yuv = offered;
    while (*first_yuv != AV_PIX_FMT_NONE && !is_yuv(*first_yuv)) ++first_yuv;
    // With no YUV entry, first_yuv rests on the terminating NONE, which is not a full-range form,
    // so nothing is skipped.
    const bool full_range_only = limited_range && is_full_range_form(*first_yuv);

    std::vector<AVPixelFormat> candidates;
    for (const AVPixelFormat* f = offered; *f != AV_PIX_FMT_NONE; ++f) {
        // When the first YUV entry is a yuvj form and the frames are limited, every limited YUV
        // entry is skipped, even one equal to the frames' own format.
        if (full_range_only && is_yuv(*f) && !is_full_range_form(*f)) continue;
        if (*f == frames) return frames;
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(*f);
        // Hardware formats and those libswscale cannot write are left out, since the frames must
        // be converted into the chosen one.
        if (d != nullptr && (d->flags & AV_PIX_FMT_FLAG_HWACCEL) == 0 && sws_isSupportedOutput(*f))
            candidates.push_back(*f);
    }
    if (candidates.empty()) return AV_PIX_FMT_NONE;
    // avcodec_find_best_pix_fmt_of_list reads the list up to AV_PIX_FMT_NONE, so the terminator is
    // added back.
    candidates.push_back(AV_PIX_FMT_NONE);
    return avcodec_find_best_pix_fmt_of_list(candidates.data(), frames, has_alpha(frames) ? 1 : 0,
                                             nullptr);
}

bool has_alpha(AVPixelFormat f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    return d != nullptr && (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

// The frame format's enumerations are numbered as FFmpeg's.
static_assert(int(field_order::bottom_coded_top_first) == AV_FIELD_BT);
static_assert(int(colour_range::full) == AVCOL_RANGE_JPEG);
static_assert(int(chroma_siting::bottom) == AVCHROMA_LOC_BOTTOM);
static_assert(UNSPECIFIED_COLOUR == AVCOL_PRI_UNSPECIFIED &&
              UNSPECIFIED_COLOUR == AVCOL_TRC_UNSPECIFIED &&
              UNSPECIFIED_COLOUR == AVCOL_SPC_UNSPECIFIED);

field_order field_order_of(AVFieldOrder f) {
    // A value past AV_FIELD_BT, from a later FFmpeg, reads as unknown rather than casting to a
    // value the enum lacks.
    return f >= AV_FIELD_UNKNOWN && f <= AV_FIELD_BT ? field_order(f) : field_order::unknown;
}
AVFieldOrder av_field_order(field_order f) { return AVFieldOrder(f); }

colour_range range_of(AVColorRange r) {
    return r >= AVCOL_RANGE_UNSPECIFIED && r <= AVCOL_RANGE_JPEG ? colour_range(r)
                                                                 : colour_range::unspecified;
}
AVColorRange av_range(colour_range r) { return AVColorRange(r); }

chroma_siting siting_of(AVChromaLocation l) {
    return l >= AVCHROMA_LOC_UNSPECIFIED && l <= AVCHROMA_LOC_BOTTOM ? chroma_siting(l)
                                                                     : chroma_siting::unspecified;
}
AVChromaLocation av_siting(chroma_siting s) { return AVChromaLocation(s); }

std::string av_error_text(int error) {
    // The buffer is zero-filled, so the returned string stays terminated within it.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

std::string pixel_format_name(AVPixelFormat f) {
    const char* name = av_get_pix_fmt_name(f);
    // A format FFmpeg does not name gives "unknown" instead of a null pointer.
    return name != nullptr ? name : "unknown";
}

}  // namespace cli
