// The engine's video output for our players, built into the program as one
// of the engine's modules. It takes the decoder's pictures as they come (in
// the planar YUV forms the view converts), gives the engine the pictures the
// decoder writes into, and hands each shown picture to its player without a
// copy. Only the engine's headers are seen here: they are C and define
// macros that clash with Qt's.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>

#define MODULE_NAME folivant_pictures
#define MODULE_STRING "folivant_pictures"

#include <vlc_common.h>
#include <vlc_picture.h>
#include <vlc_picture_pool.h>
#include <vlc_plugin.h>
#include <vlc_vout_display.h>

#include "PictureOutput.h"
#include "foundation/Locked.h"

namespace platform::pictureoutput {
const char kModuleName[] = MODULE_STRING;
}

namespace pictureoutput = platform::pictureoutput;

namespace {

// Pictures a player may hold besides those the engine asks for: the ones on
// their way to the view and the one it shows.
constexpr unsigned kHeldByPlayer = 10;
// A pool holds at most 64 pictures.
constexpr unsigned kMostPictures = 64;
// The size of a huge page, to which the pool's memory is aligned.
constexpr size_t kHugePage = size_t(2) << 20;

// One picture of the pool. Its pixels are handed over without a copy only
// when the decoder (or a converter) took it from the pool since it was last
// handed over: the engine also keeps a few pictures of the pool aside for its
// filters and subtitles, taken once and written again and again, and those
// are copied so the engine never runs out of them while a player holds them.
struct PoolPicture
{
    const picture_t* picture = nullptr;
    std::atomic<unsigned> taken {0};
    unsigned handedOver = 0; // the output's thread only
};

// Which pool picture the pool's lock callback (which gets no context) is for.
using PoolPictures = platform::Locked<std::unordered_map<const picture_t*, PoolPicture*>>;

PoolPictures& poolPictures()
{
    static PoolPictures pictures;
    return pictures;
}

} // namespace

struct vout_display_sys_t
{
    const void* player = nullptr;
    picture_pool_t* pool = nullptr;
    std::vector<PoolPicture> pictures;
};

namespace {

int takenFromPool(picture_t* picture)
{
    poolPictures().with([picture](const auto& entries) {
        const auto found = entries.find(picture);
        if (found != entries.end())
            ++found->second->taken;
    });
    return VLC_SUCCESS;
}

void forgetPool(vout_display_sys_t* sys)
{
    poolPictures().with([sys](auto& entries) {
        for (const PoolPicture& entry : sys->pictures)
            entries.erase(entry.picture);
    });
}

// The memory of a pool's pictures, one mapping for them all, unmapped when
// the last of them goes (players may hold some after the pool is gone).
struct PictureBlock
{
    void* base = nullptr;
    size_t size = 0;
    std::atomic<unsigned> users {0};
};

void releaseFromBlock(picture_t* picture)
{
    auto* block = reinterpret_cast<PictureBlock*>(picture->p_sys);
    if (block->users.fetch_sub(1) == 1) {
        munmap(block->base, block->size);
        delete block;
    }
    std::free(picture); // as the engine's own pictures are freed
}

// The bytes of one plane, from a 64-byte boundary to the next.
size_t planeBytes(int pitch, int lines)
{
    return (size_t(pitch) * size_t(lines) + 63) & ~size_t(63);
}

// Makes `count` pictures of the format in one mapping that asks for huge
// pages. The decoder writes into fresh pictures as a playback starts, and
// the first write to each ordinary page costs a fault: some 350 for a
// 1280x720 picture, one or two in huge pages (a third of the faults from
// the open to the first picture). Empty when the mapping fails.
std::vector<picture_t*> picturesInOneBlock(const video_format_t& format, unsigned count)
{
    // The planes as the engine lays them out for this format.
    picture_t* probe = picture_NewFromFormat(&format);
    if (!probe)
        return {};
    picture_resource_t layout {};
    size_t pictureBytes = 0;
    const int planes = probe->i_planes;
    for (int plane = 0; plane < planes; ++plane) {
        layout.p[plane].i_lines = probe->p[plane].i_lines;
        layout.p[plane].i_pitch = probe->p[plane].i_pitch;
        pictureBytes += planeBytes(probe->p[plane].i_pitch, probe->p[plane].i_lines);
    }
    picture_Release(probe);
    if (pictureBytes == 0)
        return {};
    const size_t size = pictureBytes * count;
    // Aligned to a huge page, from a mapping one huge page larger.
    void* mapped
        = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return {};
    auto* start = static_cast<uint8_t*>(mapped);
    auto* base
        = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1));
    if (base > start)
        munmap(start, size_t(base - start));
    if (const size_t tail = size_t(start + size + kHugePage - (base + size)))
        munmap(base + size, tail);
    madvise(base, size, MADV_HUGEPAGE); // a hint: without it the pages are ordinary ones
    auto* block = new (std::nothrow) PictureBlock;
    if (!block) {
        munmap(base, size);
        return {};
    }
    block->base = base;
    block->size = size;
    std::vector<picture_t*> pictures;
    layout.p_sys = reinterpret_cast<picture_sys_t*>(block);
    layout.pf_destroy = &releaseFromBlock;
    for (unsigned i = 0; i < count; ++i) {
        uint8_t* pixels = base + size_t(i) * pictureBytes;
        for (int plane = 0; plane < planes; ++plane) {
            layout.p[plane].p_pixels = pixels;
            pixels += planeBytes(layout.p[plane].i_pitch, layout.p[plane].i_lines);
        }
        ++block->users;
        picture_t* picture = picture_NewFromResource(&format, &layout);
        if (!picture) {
            --block->users;
            break;
        }
        pictures.push_back(picture);
    }
    if (pictures.empty()) {
        munmap(base, size);
        delete block;
    }
    return pictures;
}

picture_pool_t* pool(vout_display_t* vd, unsigned count)
{
    vout_display_sys_t* sys = vd->sys;
    if (sys->pool)
        return sys->pool;
    count = std::min(count + kHeldByPlayer, kMostPictures);
    std::vector<picture_t*> pictures = picturesInOneBlock(vd->fmt, count);
    for (unsigned i = unsigned(pictures.size()); i < count; ++i) {
        picture_t* picture = picture_NewFromFormat(&vd->fmt);
        if (!picture)
            break;
        pictures.push_back(picture);
    }
    picture_pool_configuration_t configuration {};
    configuration.picture_count = unsigned(pictures.size());
    configuration.picture = pictures.data();
    configuration.lock = &takenFromPool;
    sys->pictures = std::vector<PoolPicture>(pictures.size());
    poolPictures().with([&](auto& entries) {
        for (size_t i = 0; i < pictures.size(); ++i) {
            sys->pictures[i].picture = pictures[i];
            entries.emplace(pictures[i], &sys->pictures[i]);
        }
    });
    sys->pool = pictures.empty() ? nullptr : picture_pool_NewExtended(&configuration);
    if (!sys->pool) {
        forgetPool(sys);
        sys->pictures.clear();
        for (picture_t* picture : pictures)
            picture_Release(picture);
    }
    return sys->pool;
}

// Whether the picture is one of the pool's that the decoder wrote and that
// has not been handed over yet.
bool freshFromPool(vout_display_sys_t* sys, const picture_t* picture)
{
    for (PoolPicture& entry : sys->pictures) {
        if (entry.picture->p[0].p_pixels != picture->p[0].p_pixels)
            continue;
        const unsigned taken = entry.taken;
        if (taken == entry.handedOver)
            return false;
        entry.handedOver = taken;
        return true;
    }
    return false;
}

int samplingOf(vlc_fourcc_t chroma)
{
    switch (chroma) {
    case VLC_CODEC_I420:
    case VLC_CODEC_J420:
        return 0;
    case VLC_CODEC_I422:
    case VLC_CODEC_J422:
        return 1;
    case VLC_CODEC_I444:
    case VLC_CODEC_J444:
        return 2;
    default:
        return -1;
    }
}

// The colour space the picture is tagged with; an untagged picture is taken
// as high definition above 576 lines, as video players do.
int matrixOf(const video_format_t& format)
{
    switch (format.space) {
    case COLOR_SPACE_BT601:
        return 0;
    case COLOR_SPACE_BT709:
        return 1;
    case COLOR_SPACE_BT2020:
        return 2;
    default:
        return (format.i_visible_height ? format.i_visible_height : format.i_height) > 576 ? 1 : 0;
    }
}

void releasePicture(void* handle)
{
    picture_Release(static_cast<picture_t*>(handle));
}

void display(vout_display_t* vd, picture_t* picture, subpicture_t* subpicture)
{
    VLC_UNUSED(subpicture); // none: the engine blends subtitles itself
    vout_display_sys_t* sys = vd->sys;
    if (!freshFromPool(sys, picture)) {
        picture_t* copy = picture_NewFromFormat(&picture->format);
        if (copy)
            picture_Copy(copy, picture);
        picture_Release(picture);
        if (!copy)
            return;
        picture = copy;
    }
    const video_frame_format_t& format = picture->format;
    pictureoutput::Picture handed;
    handed.sampling = samplingOf(format.i_chroma);
    if (handed.sampling < 0 || picture->i_planes < 3) {
        picture_Release(picture);
        return;
    }
    // The pool's pictures carry the decoder's colour space and range.
    const video_format_t& colour = vd->fmt;
    handed.fullRange = colour.b_color_range_full || format.i_chroma == VLC_CODEC_J420
        || format.i_chroma == VLC_CODEC_J422 || format.i_chroma == VLC_CODEC_J444;
    handed.matrix = matrixOf(colour);
    for (int plane = 0; plane < 3; ++plane) {
        handed.planes[plane] = picture->p[plane].p_pixels;
        handed.strides[plane] = picture->p[plane].i_pitch;
        handed.lines[plane] = picture->p[plane].i_lines;
    }
    handed.left = int(format.i_x_offset);
    handed.top = int(format.i_y_offset);
    handed.width = int(format.i_visible_width ? format.i_visible_width : format.i_width);
    handed.height = int(format.i_visible_height ? format.i_visible_height : format.i_height);
    if (format.i_sar_num && format.i_sar_den)
        handed.pixelAspect = double(format.i_sar_num) / format.i_sar_den;
    handed.date = picture->date;
    handed.handle = picture;
    handed.release = &releasePicture;
    pictureoutput::deliver(sys->player, handed);
}

int control(vout_display_t* vd, int query, va_list args)
{
    VLC_UNUSED(vd);
    VLC_UNUSED(args);
    // The player's view places and crops the picture; the pictures stay.
    return query == VOUT_DISPLAY_RESET_PICTURES ? VLC_EGENERIC : VLC_SUCCESS;
}

int openOutput(vlc_object_t* object)
{
    auto* vd = reinterpret_cast<vout_display_t*>(object);
    const void* player = nullptr;
    for (vlc_object_t* parent = object->obj.parent; parent && !player; parent = parent->obj.parent)
        if (pictureoutput::isPlayer(parent))
            player = parent;
    if (!player)
        return VLC_EGENERIC;
    video_format_t format;
    const vlc_chroma_description_t* chroma = vlc_fourcc_GetChromaDescription(vd->source.i_chroma);
    if (!chroma || chroma->plane_count == 0) {
        // A hardware decoder's pictures, which never reach memory. The engine
        // asks for an output for them before it asks for the decoder itself;
        // taken as they are (with no pool), the decoder that software
        // decoding (MediaEngine::mediaOptions) refuses then fails quietly and the
        // engine decodes in software, instead of searching converters first.
        format = vd->source;
    } else {
        // Upright, in the decoder's own form when the view can convert it,
        // else as 4:2:0 that the engine converts to.
        video_format_ApplyRotation(&format, &vd->source);
        if (samplingOf(format.i_chroma) < 0)
            format.i_chroma = VLC_CODEC_I420;
        // Refuse a picture that cannot be allocated rather than show none.
        picture_t* probe = picture_NewFromFormat(&format);
        if (!probe)
            return VLC_ENOMEM;
        picture_Release(probe);
    }
    auto* sys = new (std::nothrow) vout_display_sys_t;
    if (!sys)
        return VLC_ENOMEM;
    sys->player = player;
    vd->sys = sys;
    vd->fmt = format;
    vd->pool = &pool;
    vd->prepare = nullptr;
    vd->display = &display;
    vd->control = &control;
    vout_display_DeleteWindow(vd, nullptr);
    return VLC_SUCCESS;
}

void closeOutput(vlc_object_t* object)
{
    auto* vd = reinterpret_cast<vout_display_t*>(object);
    vout_display_sys_t* sys = vd->sys;
    forgetPool(sys);
    // Pictures a player still holds keep the pool's memory until released.
    if (sys->pool)
        picture_pool_Release(sys->pool);
    delete sys;
}

} // namespace

// clang-format off
vlc_module_begin()
    set_shortname("Player pictures")
    set_description("Hands pictures to the player's view")
    // Never picked on its own: players ask for it by name.
    set_capability("vout display", 0)
    set_callbacks(openOutput, closeOutput)
vlc_module_end()

// The engine registers the modules listed here, built into the program, when
// it loads its plugins.
extern "C" {
__attribute__((visibility("default"))) int (*vlc_static_modules[])(vlc_set_cb, void*)
    = {&vlc_entry__folivant_pictures, nullptr};
}
// clang-format on
