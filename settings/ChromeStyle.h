#pragma once

namespace skerro {

// The chrome style numbers of the themes, as ThemePalette::chromeStyle gives them from the theme's name.
// Core rules that depend on the style (bar heights, tile shapes) take one of these.
struct ChromeStyle {
    static constexpr int system = 0;
    static constexpr int light = 1;  // Hell and every name of the user's own
    static constexpr int dark = 2;
    static constexpr int nc = 3;
    static constexpr int glacierLight = 4;
    static constexpr int glacierDark = 5;
    static constexpr int kaleido = 6;
    static constexpr int retro95 = 7;
    static constexpr int bea = 8;
    static constexpr int linuxDesktop = 9;
    static constexpr int retro31 = 10;

    // The two retro styles, which show pixel-art icons and draw their own bevelled buttons.
    static constexpr bool isRetro(int style) { return style == retro95 || style == retro31; }
    // The square styles with a 3D bevel: the retro styles and Bea.
    static constexpr bool isFlat(int style) { return isRetro(style) || style == bea; }
};

}  // namespace skerro
