#pragma once

#include <optional>

namespace platform {

// Facts about the device the screens adapt to. The layout idiom is the tablet
// one unless FOLIVANT_DEVICE=phone selects the phone layout.
class Device
{
public:
    enum class Idiom { Pad, Phone };

    static Idiom idiom();
    static bool isPad() { return idiom() == Idiom::Pad; }
    static bool isPhone() { return idiom() == Idiom::Phone; }
    // Overrides the idiom (tests); none goes back to the environment.
    static void setIdiom(std::optional<Idiom> idiom);

    // Whether a camera is attached.
    static bool hasCamera();
    // Overrides the camera answer (tests); none asks the system again.
    static void setHasCamera(std::optional<bool> present);
};

} // namespace platform
