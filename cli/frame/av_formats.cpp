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

constexpr int DEPTHS[] = {8, 9, 10, 12, 14, 16};
constexpr chroma_layout LAYOUTS[] = {chroma_layout::c420, chroma_layout::c422, chroma_layout::c444,
                                     chroma_layout::mono};

// The full-range forms store their samples as the limited ones do.
AVPixelFormat limited_form(AVPixelFormat f) {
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
    if (name == nullptr || std::strncmp(name, "yuva", 4) != 0) return f;
    return av_get_pix_fmt((std::string("yuv") + (name + 4)).c_str());
}

}  // namespace

AVPixelFormat pixel_format_of(chroma_layout layout, int depth) {
    const char* base = layout == chroma_layout::c420   ? "yuv420p"
                       : layout == chroma_layout::c422 ? "yuv422p"
                       : layout == chroma_layout::c444 ? "yuv444p"
                                                       : "gray";
    std::string name = base;
    if (depth > 8) name += std::to_string(depth) + "le";
    return av_get_pix_fmt(name.c_str());
}

bool is_native(AVPixelFormat f, chroma_layout& layout, int& depth) {
    const AVPixelFormat plain = limited_form(without_alpha(f));
    for (const chroma_layout l : LAYOUTS)
        for (const int d : DEPTHS)
            if (plain != AV_PIX_FMT_NONE && pixel_format_of(l, d) == plain) {
                layout = l;
                depth = d;
                return true;
            }
    return false;
}

void nearest_layout(AVPixelFormat f, chroma_layout& layout, int& depth) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    layout = chroma_layout::c420;
    depth = 8;
    if (d == nullptr) return;
    int bits = 0;
    for (int c = 0; c < d->nb_components; ++c) bits = std::max(bits, d->comp[c].depth);
    for (const int step : DEPTHS)
        if (step >= bits) {
            depth = step;
            break;
        }
    if (bits > 16) depth = 16;
    const bool colour_model_rgb = (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_BAYER)) != 0;
    const int colour_components = d->nb_components - ((d->flags & AV_PIX_FMT_FLAG_ALPHA) ? 1 : 0);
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
    std::string name = layout == chroma_layout::c420   ? "yuva420p"
                       : layout == chroma_layout::c422 ? "yuva422p"
                       : layout == chroma_layout::c444 ? "yuva444p"
                                                       : "ya";
    if (layout == chroma_layout::mono)
        name += std::to_string(depth) + (depth > 8 ? "le" : "");
    else if (depth > 8)
        name += std::to_string(depth) + "le";
    return av_get_pix_fmt(name.c_str());
}

bool is_full_range_form(AVPixelFormat f) { return limited_form(f) != f; }

bool is_rgb(AVPixelFormat f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    return d != nullptr && (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_BAYER)) != 0;
}

AVPixelFormat nearest_offered(const AVPixelFormat* offered, AVPixelFormat frames,
                              bool limited_range) {
    if (offered == nullptr) return frames;
    const auto is_yuv = [](AVPixelFormat f) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
        return d != nullptr && !is_rgb(f) && (d->flags & AV_PIX_FMT_FLAG_PAL) == 0 &&
               d->nb_components >= 3;
    };
    const AVPixelFormat* first_yuv = offered;
    while (*first_yuv != AV_PIX_FMT_NONE && !is_yuv(*first_yuv)) ++first_yuv;
    const bool full_range_only = limited_range && is_full_range_form(*first_yuv);

    std::vector<AVPixelFormat> candidates;
    for (const AVPixelFormat* f = offered; *f != AV_PIX_FMT_NONE; ++f) {
        if (full_range_only && is_yuv(*f) && !is_full_range_form(*f)) continue;
        if (*f == frames) return frames;
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(*f);
        if (d != nullptr && (d->flags & AV_PIX_FMT_FLAG_HWACCEL) == 0 && sws_isSupportedOutput(*f))
            candidates.push_back(*f);
    }
    if (candidates.empty()) return AV_PIX_FMT_NONE;
    candidates.push_back(AV_PIX_FMT_NONE);
    return avcodec_find_best_pix_fmt_of_list(candidates.data(), frames, has_alpha(frames) ? 1 : 0,
                                             nullptr);
}

bool has_alpha(AVPixelFormat f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(f);
    return d != nullptr && (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

std::string pixel_format_name(AVPixelFormat f) {
    const char* name = av_get_pix_fmt_name(f);
    return name != nullptr ? name : "unknown";
}

}  // namespace cli
