#!/usr/bin/env python3
"""Writes the movie player's images (bars, buttons, slider parts and control
icons) as SVG files into Resources/images."""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Resources", "images")
ORANGE = "#ff8800"
WHITE = "#ffffff"


def svg(width, height, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n{body}\n</svg>\n')


def icon(body):
    return svg(32, 32, body)


IMAGES = {
    # Bars and button backgrounds (stretched with 5 or 6 point caps).
    "seekbarBg": svg(16, 44, '<rect width="16" height="44" fill="#000000" fill-opacity="0.75"/>'
                     '<rect y="43" width="16" height="1" fill="#444444"/>'),
    "playbackDoneButton": svg(24, 30, '<rect x="0.5" y="0.5" width="23" height="29" rx="5" fill="#333333" '
                              'stroke="#777777"/>'),
    "playbackDoneButtonHighlight": svg(24, 30, '<rect x="0.5" y="0.5" width="23" height="29" rx="5" '
                                       f'fill="{ORANGE}" stroke="#ffaa44"/>'),
    "menuButton": svg(24, 24, '<rect x="0.5" y="0.5" width="23" height="23" rx="5" fill="#2a2a2a" '
                      'stroke="#666666"/>'),
    "ratioButton": svg(44, 44, '<rect x="2" y="2" width="40" height="40" rx="6" fill="#000000" fill-opacity="0"/>'),
    "ratioButtonHighlight": svg(44, 44, '<rect x="2" y="2" width="40" height="40" rx="6" fill="#ffffff" '
                                'fill-opacity="0.25"/>'),
    # Slider parts.
    "sliderminiValue": svg(12, 12, '<circle cx="6" cy="6" r="2.5" fill="#bbbbbb"/>'),
    "slidermaxValue": svg(12, 12, '<circle cx="6" cy="6" r="4.5" fill="#bbbbbb"/>'),
    "sliderminimumTrack": svg(16, 4, f'<rect width="16" height="4" rx="2" fill="{ORANGE}"/>'),
    "slidermaximumTrack": svg(16, 4, '<rect width="16" height="4" rx="2" fill="#555555"/>'),
    "ballSlider": svg(20, 20, '<circle cx="10" cy="10" r="8" fill="#f2f2f2" stroke="#999999"/>'),
    "knobSlider": svg(20, 20, f'<circle cx="10" cy="10" r="9" fill="{ORANGE}" stroke="#ffffff" stroke-width="2"/>'),
    "volumeballslider": svg(20, 20, '<circle cx="10" cy="10" r="7" fill="#f2f2f2" stroke="#999999"/>'),
    # Control icons.
    "playIcon": icon(f'<path d="M9 5 L27 16 L9 27 Z" fill="{WHITE}"/>'),
    "pauseIcon": icon(f'<rect x="8" y="6" width="6" height="20" fill="{WHITE}"/>'
                      f'<rect x="18" y="6" width="6" height="20" fill="{WHITE}"/>'),
    "backwardIcon": icon(f'<path d="M16 8 L4 16 L16 24 Z M28 8 L16 16 L28 24 Z" fill="{WHITE}"/>'),
    "forwardIcon": icon(f'<path d="M4 8 L16 16 L4 24 Z M16 8 L28 16 L16 24 Z" fill="{WHITE}"/>'),
    "audioTrackIcon": icon(f'<path d="M6 12 H11 L18 6 V26 L11 20 H6 Z" fill="{WHITE}"/>'
                           f'<path d="M22 11 Q26 16 22 21" stroke="{WHITE}" stroke-width="2" fill="none"/>'),
    "subtitleIcon": icon(f'<rect x="3" y="7" width="26" height="18" rx="3" fill="none" stroke="{WHITE}" '
                         f'stroke-width="2"/><rect x="7" y="18" width="8" height="2" fill="{WHITE}"/>'
                         f'<rect x="17" y="18" width="8" height="2" fill="{WHITE}"/>'),
    "videoFilterIcon": icon(f'<circle cx="16" cy="16" r="11" fill="none" stroke="{WHITE}" stroke-width="2"/>'
                            f'<path d="M16 5 A11 11 0 0 1 16 27 Z" fill="{WHITE}"/>'),
    "playbackSpeedIcon": icon(f'<path d="M5 22 A12 12 0 1 1 27 22" fill="none" stroke="{WHITE}" stroke-width="2"/>'
                              f'<path d="M16 21 L23 11" stroke="{ORANGE}" stroke-width="3"/>'),
    "ratioIcon": icon(f'<rect x="4" y="9" width="24" height="14" fill="none" stroke="{WHITE}" stroke-width="2"/>'
                      f'<path d="M8 13 V19 M24 13 V19" stroke="{WHITE}" stroke-width="2"/>'),
}


def main():
    for name, text in IMAGES.items():
        with open(os.path.join(OUT, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
