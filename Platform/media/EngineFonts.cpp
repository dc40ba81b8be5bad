#include "EngineFonts.h"

#define MODULE_STRING "folivant"

#include <vlc_common.h>
#include <vlc_es.h>
#include <vlc_filter.h>
#include <vlc_modules.h>

#include <vlc/vlc.h>

namespace platform::enginefonts {

void* keep(libvlc_instance_t* engine)
{
    // The engine's players are its own objects, made on its root object, on
    // which the renderer is made as well.
    libvlc_media_player_t* player = libvlc_media_player_new(engine);
    if (!player)
        return nullptr;
    vlc_object_t* root = VLC_OBJECT(reinterpret_cast<vlc_object_t*>(player)->obj.libvlc);
    auto* text = static_cast<filter_t*>(vlc_object_create(root, sizeof(filter_t)));
    libvlc_media_player_release(player);
    if (!text)
        return nullptr;
    // As a picture output's subtitle unit sets its renderer up.
    es_format_Init(&text->fmt_in, VIDEO_ES, 0);
    es_format_Init(&text->fmt_out, VIDEO_ES, 0);
    text->fmt_out.video.i_width = text->fmt_out.video.i_visible_width = 32;
    text->fmt_out.video.i_height = text->fmt_out.video.i_visible_height = 32;
    text->p_module = module_need(text, "text renderer", "$text-renderer", false);
    if (!text->p_module) {
        vlc_object_release(text);
        return nullptr;
    }
    return text;
}

void release(void* kept)
{
    auto* text = static_cast<filter_t*>(kept);
    if (!text)
        return;
    module_unneed(text, text->p_module);
    es_format_Clean(&text->fmt_in);
    es_format_Clean(&text->fmt_out);
    vlc_object_release(text);
}

} // namespace platform::enginefonts
