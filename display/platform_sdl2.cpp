// display/platform_sdl2.cpp: the real window: one borderless full-screen window,
// a streaming texture scaled to it, keyboard and pointer input, and the notice.
//
// The display buffer is ordinary memory. Showing it uploads it to a texture of
// the same pixel layout and draws that over the whole window, keeping its aspect
// with nearest-neighbour scaling; the monitor's own mode never changes. The
// window starts over the whole desktop and can become a window of its own.
//
// The pointer is mapped to the frame by the rule the scaling draws by: an output
// pixel shows the frame pixel under its centre, so a click lands on the frame
// pixel the screen shows under the pointer, at any size.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/display.h"
#include "display/platform.h"

// Result codes of our own refusals; SDL's failures give SDL_ERROR.
constexpr uint32_t SDL_REFUSED_FORMAT = 0x80000010;   // the renderer has no such texture format
constexpr uint32_t SDL_REFUSED_SIZE = 0x80000011;     // beyond the renderer's texture limit
constexpr uint32_t SDL_ERROR = 0x80000012;

// Frames during a plot are shown at most this often, and the view loop is held
// to about this rate when vertical sync does not hold it already.
constexpr uint32_t FRAME_MS = 16;

// The largest frame side shown. A renderer that states no limit (the software
// one) scales wider textures wrongly.
constexpr int MAX_FRAME_SIDE = 16384;

// A window of its own is never made smaller than this.
constexpr int MIN_WINDOW_W = 160, MIN_WINDOW_H = 100;

// Memory order blue, green, red (, unused) as SDL formats.
constexpr uint32_t FORMAT_24 = SDL_PIXELFORMAT_BGR24;
#if SDL_BYTEORDER == SDL_LIL_ENDIAN
constexpr uint32_t FORMAT_32 = SDL_PIXELFORMAT_XRGB8888;
#else
constexpr uint32_t FORMAT_32 = SDL_PIXELFORMAT_BGRX8888;
#endif

// SDL keys to virtual-key codes: a run of keys from `first` to `last` maps to
// consecutive codes from `vk`; `generic` is also set (either Shift sets Shift).
struct KeyRange {
    SDL_Keycode first, last;
    uint8_t     vk, generic;
};
static const KeyRange KEY_MAP[] = {
    {SDLK_a,         SDLK_z,         VK_A,         0},
    {SDLK_0,         SDLK_9,         '0',          0},
    {SDLK_F1,        SDLK_F12,       VK_F1,        0},
    {SDLK_LSHIFT,    SDLK_LSHIFT,    VK_LSHIFT,    VK_SHIFT},
    {SDLK_RSHIFT,    SDLK_RSHIFT,    VK_RSHIFT,    VK_SHIFT},
    {SDLK_LCTRL,     SDLK_LCTRL,     VK_LCONTROL,  VK_CONTROL},
    {SDLK_RCTRL,     SDLK_RCTRL,     VK_RCONTROL,  VK_CONTROL},
    {SDLK_LALT,      SDLK_LALT,      VK_LMENU,     VK_MENU},
    {SDLK_RALT,      SDLK_RALT,      VK_RMENU,     VK_MENU},
    {SDLK_ESCAPE,    SDLK_ESCAPE,    VK_ESCAPE,    0},
    {SDLK_BACKSPACE, SDLK_BACKSPACE, VK_BACK,      0},
    {SDLK_TAB,       SDLK_TAB,       VK_TAB,       0},
    {SDLK_RETURN,    SDLK_RETURN,    VK_RETURN,    0},
    {SDLK_KP_ENTER,  SDLK_KP_ENTER,  VK_RETURN,    0},
    {SDLK_SPACE,     SDLK_SPACE,     VK_SPACE,     0},
    {SDLK_CAPSLOCK,  SDLK_CAPSLOCK,  VK_CAPITAL,   0},
    {SDLK_LEFT,      SDLK_LEFT,      VK_LEFT,      0},
    {SDLK_UP,        SDLK_UP,        VK_UP,        0},
    {SDLK_RIGHT,     SDLK_RIGHT,     VK_RIGHT,     0},
    {SDLK_DOWN,      SDLK_DOWN,      VK_DOWN,      0},
    {SDLK_INSERT,    SDLK_INSERT,    VK_INSERT,    0},
    {SDLK_DELETE,    SDLK_DELETE,    VK_DELETE,    0},
    {SDLK_HOME,      SDLK_HOME,      VK_HOME,      0},
    {SDLK_END,       SDLK_END,       VK_END,       0},
    {SDLK_PAGEUP,    SDLK_PAGEUP,    VK_PRIOR,     0},
    {SDLK_PAGEDOWN,  SDLK_PAGEDOWN,  VK_NEXT,      0},
    {SDLK_KP_MINUS,  SDLK_KP_MINUS,  VK_SUBTRACT,  0},
    {SDLK_KP_COMMA,  SDLK_KP_COMMA,  VK_SEPARATOR, 0},
    {SDLK_SEPARATOR, SDLK_SEPARATOR, VK_SEPARATOR, 0},
};

// Characters waiting to be handed out: one text event may carry several.
constexpr int PENDING_MAX = 64;

constexpr int DROPS_MAX = 16;   // files dropped at once beyond these are let go

static struct {
    SDL_Window*   window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture*  texture = nullptr;
    int           w = 0, h = 0, bpp = 0;       // the mode; bpp 0: none
    uint8_t*      display = nullptr;
    int           display_pitch = 0;
    uint32_t      last_show_ms = 0;
    uint32_t      plot_gap_ms = FRAME_MS;      // least time between two frames of a plot
    uint32_t      last_frame_ms = 0;           // when the view loop's last frame ended
    uint32_t      last_pump_ms = 0;
    bool          exposed = false;             // the window must be drawn again
    int           vsync = -1;                  // as last set: -1 unknown
    int           buttons = 0;                 // MOUSE_LEFT | MOUSE_RIGHT
    bool          minimised = false;
    bool          windowed = false;
    PlatformEvent pending[PENDING_MAX];
    int           pending_head = 0, pending_count = 0;
    char*         drops[DROPS_MAX] = {};       // paths of files dropped on the window, oldest first
    int           drop_count = 0;
} sdl;

static void report(const char* what) { std::fprintf(stderr, "%s: %s\n", what, SDL_GetError()); }

// ---- Set-up ---------------------------------------------------------------------

uint32_t platform_init() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        report("SDL_Init");
        return SDL_ERROR;
    }
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);   // a picture dropped on the window goes to its place
    // SDL falls back to drivers that show nothing; the explorer would then run
    // unseen, so without a real display the start fails (unless one was asked for).
    const char* driver = SDL_GetCurrentVideoDriver();
    bool unseen = driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"));
    if (unseen && !SDL_GetHint(SDL_HINT_VIDEODRIVER)) {
        std::fprintf(stderr, "SDL_Init: no display to show a window on (only the %s driver)\n", driver);
        SDL_Quit();
        return SDL_ERROR;
    }
    std::atexit(SDL_Quit);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    return 0;
}

uint32_t platform_create_window(int w, int h, const char* title) {
    // Placed over the whole first display from the start: without a window
    // manager nothing would move a window that was merely made full-screen.
    SDL_Rect bounds = {0, 0, w, h};
    SDL_GetDisplayBounds(0, &bounds);
    sdl.window = SDL_CreateWindow(title, bounds.x, bounds.y, bounds.w, bounds.h,
                                  SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS);
    if (!sdl.window) {
        report("SDL_CreateWindow");
        return SDL_ERROR;
    }
    sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!sdl.renderer) {
        report("SDL_CreateRenderer");
        return SDL_ERROR;
    }
    sdl.vsync = 1;
    SDL_SetWindowMinimumSize(sdl.window, MIN_WINDOW_W, MIN_WINDOW_H);
    SDL_ShowCursor(SDL_DISABLE);   // the program draws its own pointer
    SDL_StartTextInput();
    SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl.renderer);
    SDL_RenderPresent(sdl.renderer);
    return 0;
}

// The desktop the window is on.
static SDL_Rect desktop_bounds(int w, int h) {
    SDL_Rect bounds = {0, 0, w, h};
    int index = sdl.window ? SDL_GetWindowDisplayIndex(sdl.window) : 0;
    SDL_GetDisplayBounds(index < 0 ? 0 : index, &bounds);
    return bounds;
}

// Without a window manager nothing would move or size the window for us, so
// it is placed and sized here in both directions.
uint32_t platform_set_windowed(bool windowed, int w, int h) {
    if (!sdl.window) return SDL_ERROR;
    SDL_Rect bounds = desktop_bounds(w, h);
    if (windowed) {
        w = w < MIN_WINDOW_W ? MIN_WINDOW_W : w > bounds.w ? bounds.w : w;
        h = h < MIN_WINDOW_H ? MIN_WINDOW_H : h > bounds.h ? bounds.h : h;
        if (SDL_SetWindowFullscreen(sdl.window, 0) != 0) {
            report("SDL_SetWindowFullscreen");
            return SDL_ERROR;
        }
        SDL_SetWindowBordered(sdl.window, SDL_TRUE);
        SDL_SetWindowResizable(sdl.window, SDL_TRUE);
        SDL_SetWindowSize(sdl.window, w, h);
        SDL_SetWindowPosition(sdl.window, bounds.x + (bounds.w - w) / 2, bounds.y + (bounds.h - h) / 2);
    } else {
        SDL_SetWindowResizable(sdl.window, SDL_FALSE);
        SDL_SetWindowBordered(sdl.window, SDL_FALSE);
        SDL_SetWindowPosition(sdl.window, bounds.x, bounds.y);
        SDL_SetWindowSize(sdl.window, bounds.w, bounds.h);
        if (SDL_SetWindowFullscreen(sdl.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            report("SDL_SetWindowFullscreen");
            return SDL_ERROR;
        }
    }
    sdl.windowed = windowed;
    sdl.exposed = true;
    return 0;
}

void platform_output_size(int* w, int* h) {
    *w = *h = 0;
    if (sdl.renderer) SDL_GetRendererOutputSize(sdl.renderer, w, h);
}

static void queue_pointer_now();

static bool renderer_has_format(const SDL_RendererInfo& info, uint32_t format) {
    for (uint32_t i = 0; i < info.num_texture_formats; i++)
        if (info.texture_formats[i] == format) return true;
    return false;
}

// A mode is a texture of the frame buffer's size and layout; refused when the
// renderer would have to convert the pixels or cannot hold the size.
uint32_t platform_set_mode(int w, int h, int bytes_per_pixel) {
    if (!sdl.renderer) return SDL_ERROR;
    if (bytes_per_pixel != 3 && bytes_per_pixel != 4) return SDL_REFUSED_FORMAT;
    uint32_t format = bytes_per_pixel == 3 ? FORMAT_24 : FORMAT_32;
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(sdl.renderer, &info) != 0) return SDL_ERROR;
    if (!renderer_has_format(info, format)) return SDL_REFUSED_FORMAT;
    int max_w = info.max_texture_width ? info.max_texture_width : MAX_FRAME_SIDE;
    int max_h = info.max_texture_height ? info.max_texture_height : MAX_FRAME_SIDE;
    if (w <= 0 || h <= 0 || w > max_w || h > max_h || w > MAX_FRAME_SIDE || h > MAX_FRAME_SIDE)
        return SDL_REFUSED_SIZE;

    SDL_Texture* texture = SDL_CreateTexture(sdl.renderer, format, SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!texture) {
        report("SDL_CreateTexture");
        return SDL_ERROR;
    }
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    if (sdl.texture) SDL_DestroyTexture(sdl.texture);
    sdl.texture = texture;
    sdl.w = w;
    sdl.h = h;
    sdl.bpp = bytes_per_pixel;
    queue_pointer_now();   // in the new frame's pixels
    return 0;
}

void platform_release() {
    platform_destroy_display();
    if (sdl.texture) SDL_DestroyTexture(sdl.texture);
    sdl.texture = nullptr;
    sdl.w = sdl.h = sdl.bpp = 0;
}

uint32_t platform_fault(int) { return 0; }

// ---- Frames ---------------------------------------------------------------------

uint32_t platform_create_display(uint8_t** bits, int* pitch) {
    if (!sdl.texture) return SDL_ERROR;
    platform_destroy_display();
    sdl.display_pitch = (sdl.w * sdl.bpp + 3) & ~3;
    sdl.display = static_cast<uint8_t*>(std::calloc(size_t(sdl.display_pitch) * size_t(sdl.h), 1));
    if (!sdl.display) return SDL_ERROR;
    *bits = sdl.display;
    *pitch = sdl.display_pitch;
    return 0;
}

void platform_destroy_display() {
    std::free(sdl.display);
    sdl.display = nullptr;
    sdl.display_pitch = 0;
}

static void set_vsync(int on) {
    if (sdl.vsync == on) return;
    SDL_RenderSetVSync(sdl.renderer, on);
    sdl.vsync = on;
}

// Where the frame is shown in the output: the largest box of its aspect that
// fits, centred (bars of black around it).
static SDL_Rect frame_place() {
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(sdl.renderer, &ow, &oh);
    if (sdl.w <= 0 || sdl.h <= 0 || ow <= 0 || oh <= 0) return {0, 0, ow, oh};
    int64_t w = ow, h = oh;
    if (int64_t(ow) * sdl.h <= int64_t(oh) * sdl.w) h = int64_t(sdl.h) * ow / sdl.w;
    else w = int64_t(sdl.w) * oh / sdl.h;
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    return {int((ow - w) / 2), int((oh - h) / 2), int(w), int(h)};
}

// Window coordinates (as pointer events give them) to output pixels and back;
// the same on most systems, not where the desktop is scaled.
static void window_to_output(int* x, int* y) {
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(sdl.window, &ww, &wh);
    SDL_GetRendererOutputSize(sdl.renderer, &ow, &oh);
    if (ww > 0 && wh > 0 && (ww != ow || wh != oh)) {
        *x = int((2 * int64_t(*x) + 1) * ow / (2 * int64_t(ww)));
        *y = int((2 * int64_t(*y) + 1) * oh / (2 * int64_t(wh)));
    }
}

static void output_to_window(int* x, int* y) {
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(sdl.window, &ww, &wh);
    SDL_GetRendererOutputSize(sdl.renderer, &ow, &oh);
    if (ow > 0 && oh > 0 && (ww != ow || wh != oh)) {
        *x = int(int64_t(*x) * ww / ow);
        *y = int(int64_t(*y) * wh / oh);
    }
}

// The frame pixel under the centre of an output pixel: (p - origin + 1/2) x
// frame / shown, rounded down, as nearest-neighbour scaling samples it.
static int64_t frame_coord(int64_t p, int origin, int shown, int frame) {
    if (shown <= 0) return 0;
    return (2 * (p - origin) + 1) * frame / (2 * int64_t(shown));
}

// Draws the texture into its place in the window and shows it.
static void render_texture() {
    SDL_RenderClear(sdl.renderer);
    SDL_Rect place = frame_place();
    SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, &place);
    SDL_RenderPresent(sdl.renderer);
    sdl.exposed = false;
}

// During a plot: at most one frame per FRAME_MS and no wait for the vertical
// blank, so the plot hardly pays for its progress; where showing a frame is slow
// (a software renderer) the gap grows to four times the cost of the last one, so
// showing never takes much more than a fifth of the plot's time. Otherwise a
// frame waits for vertical sync; platform_wait_frame keeps the pace where that
// returns at once.
void platform_show_display(bool during_plot) {
    if (!sdl.texture || !sdl.display) return;
    uint32_t now = SDL_GetTicks();
    if (during_plot && now - sdl.last_show_ms < sdl.plot_gap_ms) return;
    set_vsync(during_plot ? 0 : 1);
    SDL_UpdateTexture(sdl.texture, nullptr, sdl.display, sdl.display_pitch);
    render_texture();
    uint32_t after = SDL_GetTicks();
    if (during_plot) sdl.plot_gap_ms = after - now > FRAME_MS / 4 ? 4 * (after - now) : FRAME_MS;
    sdl.last_show_ms = after;
}

// The view loop shows a frame only when it changed, so the window is drawn
// again from the texture when the system asks for it.
void platform_wait_frame(uint32_t idle_ms) {
    if (idle_ms && sdl.pending_count == 0) {
        SDL_WaitEventTimeout(nullptr, int(idle_ms));
    } else {
        uint32_t since = SDL_GetTicks() - sdl.last_frame_ms;
        if (since < FRAME_MS) SDL_Delay(FRAME_MS - since);
    }
    sdl.last_frame_ms = SDL_GetTicks();
}

// ---- Input ----------------------------------------------------------------------

static void queue(const PlatformEvent& e) {
    if (sdl.pending_count == PENDING_MAX) return;
    sdl.pending[(sdl.pending_head + sdl.pending_count) % PENDING_MAX] = e;
    sdl.pending_count++;
}

static void queue_char(unsigned ch) {
    PlatformEvent e{PlatformEvent::Char};
    e.ch = ch;
    queue(e);
}

// UTF-8 to Latin-1: characters above 0xFF are dropped, and so are broken sequences.
static void queue_text(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned c = *p, extra = 0;
        if (c < 0x80) extra = 0;
        else if ((c & 0xE0) == 0xC0) { c &= 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { c &= 0x0F; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { c &= 0x07; extra = 3; }
        else { p++; continue; }
        p++;
        bool broken = false;
        for (unsigned i = 0; i < extra; i++, p++) {
            if ((*p & 0xC0) != 0x80) { broken = true; break; }
            c = (c << 6) | (*p & 0x3F);
        }
        if (!broken && c >= 0x20 && c <= 0xFF && c != 0x7F) queue_char(c);
    }
}

// The control characters keys give, as character messages would: repeats included.
static void queue_key_char(const SDL_KeyboardEvent& k) {
    SDL_Keycode key = k.keysym.sym;
    Uint16 mod = k.keysym.mod;
    if (key == SDLK_RETURN || key == SDLK_KP_ENTER) queue_char(13);
    else if (key == SDLK_BACKSPACE) queue_char(8);
    else if (key == SDLK_TAB) queue_char(9);
    else if (key == SDLK_ESCAPE) queue_char(27);
    else if (key >= SDLK_a && key <= SDLK_z && (mod & KMOD_CTRL) && !(mod & KMOD_ALT))
        queue_char(unsigned(key - SDLK_a + 1));
}

// The virtual key of an SDL key, and the generic one it also sets (either Shift
// sets Shift), 0 for none; false when the key has no virtual key.
static bool virtual_key(SDL_Keycode key, uint8_t* vk, uint8_t* generic) {
    for (const KeyRange& r : KEY_MAP) {
        if (key < r.first || key > r.last) continue;
        *vk = uint8_t(r.vk + (key - r.first));
        *generic = r.generic;
        return true;
    }
    return false;
}

static void queue_key_down(SDL_Keycode key) {
    uint8_t vk, generic;
    if (!virtual_key(key, &vk, &generic)) return;
    PlatformEvent e{PlatformEvent::KeyDown};
    e.key = vk;
    queue(e);
    if (!generic) return;
    e.key = generic;
    queue(e);
}

static int clamp_to(int v, int size) {
    if (v >= size) v = size - 1;
    return v < 0 ? 0 : v;
}

// From window coordinates; outside the frame (on a bar) the nearest frame pixel.
static PlatformEvent pointer_event(PlatformEvent::Kind kind, int x, int y) {
    PlatformEvent e{kind};
    window_to_output(&x, &y);
    SDL_Rect place = frame_place();
    int64_t fx = x < place.x ? 0 : frame_coord(x, place.x, place.w, sdl.w);
    int64_t fy = y < place.y ? 0 : frame_coord(y, place.y, place.h, sdl.h);
    e.x = clamp_to(int(fx < sdl.w ? fx : sdl.w), sdl.w);
    e.y = clamp_to(int(fy < sdl.h ? fy : sdl.h), sdl.h);
    e.buttons = sdl.buttons;
    return e;
}

static void queue_pointer(PlatformEvent::Kind kind, int x, int y) { queue(pointer_event(kind, x, y)); }

// Where the pointer is now, as a move: the frame it was reported in has
// changed size or place, and the pointer may not move again for a while.
static void queue_pointer_now() {
    if (!sdl.window || !sdl.renderer) return;
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    queue_pointer(PlatformEvent::MouseMove, x, y);
}

static int button_bit(Uint8 button) {
    if (button == SDL_BUTTON_LEFT) return MOUSE_LEFT;
    if (button == SDL_BUTTON_RIGHT) return MOUSE_RIGHT;
    if (button == SDL_BUTTON_MIDDLE) return MOUSE_MIDDLE;
    return 0;
}

static void queue_resize() {
    PlatformEvent e{PlatformEvent::Resize};
    platform_output_size(&e.x, &e.y);
    queue(e);
    queue_pointer_now();
}

static void translate(const SDL_Event& ev) {
    switch (ev.type) {
    case SDL_QUIT: queue({PlatformEvent::Quit}); break;
    case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) queue({PlatformEvent::Quit});
        if (ev.window.event == SDL_WINDOWEVENT_MINIMIZED && !sdl.minimised) {
            sdl.minimised = true;
            queue({PlatformEvent::Minimise});
        }
        if ((ev.window.event == SDL_WINDOWEVENT_RESTORED || ev.window.event == SDL_WINDOWEVENT_MAXIMIZED ||
             ev.window.event == SDL_WINDOWEVENT_SHOWN) && sdl.minimised) {
            sdl.minimised = false;
            queue({PlatformEvent::Restore});
        }
        if (ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            sdl.exposed = true;
        if (ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) queue_resize();
        break;
    case SDL_MOUSEMOTION:
        sdl.buttons = ((ev.motion.state & SDL_BUTTON_LMASK) ? MOUSE_LEFT : 0) |
                      ((ev.motion.state & SDL_BUTTON_RMASK) ? MOUSE_RIGHT : 0) |
                      ((ev.motion.state & SDL_BUTTON_MMASK) ? MOUSE_MIDDLE : 0);
        queue_pointer(PlatformEvent::MouseMove, ev.motion.x, ev.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (!button_bit(ev.button.button)) break;
        if (ev.type == SDL_MOUSEBUTTONDOWN) sdl.buttons |= button_bit(ev.button.button);
        else sdl.buttons &= ~button_bit(ev.button.button);
        queue_pointer(PlatformEvent::MouseButtons, ev.button.x, ev.button.y);
        break;
    case SDL_MOUSEWHEEL: {
        // Whole notches only; a flipped wheel reports its turns the other way.
        int notches = ev.wheel.y;
        if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        if (notches == 0) break;
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        PlatformEvent e = pointer_event(PlatformEvent::Wheel, x, y);
        e.notches = notches;
        queue(e);
        break;
    }
    case SDL_TEXTINPUT: queue_text(ev.text.text); break;
    case SDL_DROPFILE:
        if (ev.drop.file && sdl.drop_count < DROPS_MAX) {
            const size_t n = std::strlen(ev.drop.file) + 1;
            sdl.drops[sdl.drop_count] = static_cast<char*>(std::malloc(n));
            if (sdl.drops[sdl.drop_count]) std::memcpy(sdl.drops[sdl.drop_count++], ev.drop.file, n);
        }
        SDL_free(ev.drop.file);
        break;
    case SDL_KEYDOWN:
        // A key pressed and released between two snapshots still counts as down
        // once, in the frame that handles this event.
        if (!ev.key.repeat) queue_key_down(ev.key.keysym.sym);
        queue_key_char(ev.key);
        break;
    default: break;
    }
}

// A plot pumps every few pixels; asking the system for new events costs far
// more than the pixels, so it is done at most once per millisecond. Events
// already fetched are handed out at once.
static void fetch_events_if_due() {
    uint32_t now = SDL_GetTicks();
    if (now == sdl.last_pump_ms) return;
    sdl.last_pump_ms = now;
    SDL_PumpEvents();
}

bool platform_poll_event(PlatformEvent* out) {
    SDL_Event ev;
    if (sdl.pending_count == 0) fetch_events_if_due();
    while (sdl.pending_count == 0 && SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        translate(ev);
    if (sdl.exposed && sdl.texture && sdl.display) render_texture();
    if (sdl.pending_count == 0) return false;
    *out = sdl.pending[sdl.pending_head];
    sdl.pending_head = (sdl.pending_head + 1) % PENDING_MAX;
    sdl.pending_count--;
    return true;
}

// Keys are read by their meaning on the user's layout, as virtual keys are.
void platform_read_keys(uint8_t keys[256]) {
    std::memset(keys, 0, 256);
    fetch_events_if_due();
    int n = 0;
    const Uint8* state = SDL_GetKeyboardState(&n);
    for (int s = 0; s < n; s++) {
        if (!state[s]) continue;
        uint8_t vk, generic;
        if (!virtual_key(SDL_GetKeyFromScancode(SDL_Scancode(s)), &vk, &generic)) continue;
        keys[vk] = KEY_DOWN;
        if (generic) keys[generic] = KEY_DOWN;
    }
}

// ---- Services -------------------------------------------------------------------

uint32_t platform_ticks_ms() { return SDL_GetTicks(); }
void platform_sleep_ms(uint32_t ms) { SDL_Delay(ms); }

void platform_set_pointer(int x, int y) {
    if (!sdl.window || !sdl.renderer) return;
    // The output pixel at the middle of the frame pixel, so that converting
    // back gives the same pixel.
    SDL_Rect place = frame_place();
    if (sdl.w <= 0 || sdl.h <= 0) return;
    int wx = place.x + int((2 * int64_t(x) + 1) * place.w / (2 * int64_t(sdl.w)));
    int wy = place.y + int((2 * int64_t(y) + 1) * place.h / (2 * int64_t(sdl.h)));
    output_to_window(&wx, &wy);
    SDL_WarpMouseInWindow(sdl.window, wx, wy);
}

bool platform_clipboard_set(const char* text) { return SDL_SetClipboardText(text) == 0; }

// SDL answers with an empty text when the clipboard holds none.
char* platform_clipboard_get() {
    char* text = SDL_HasClipboardText() ? SDL_GetClipboardText() : nullptr;
    if (!text) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* out = n > 1 ? static_cast<char*>(std::malloc(n)) : nullptr;
    if (out) std::memcpy(out, text, n);
    SDL_free(text);
    return out;
}

char* platform_dropped_file() {
    fetch_events_if_due();
    SDL_Event ev;
    while (SDL_PeepEvents(&ev, 1, SDL_GETEVENT, SDL_DROPFILE, SDL_DROPFILE) > 0) translate(ev);
    if (sdl.drop_count == 0) return nullptr;
    char* first = sdl.drops[0];
    std::memmove(sdl.drops, sdl.drops + 1, sizeof(char*) * size_t(--sdl.drop_count));
    return first;
}

// Also on standard error, so the reason is seen without a desktop. The window
// is hidden first so that it cannot cover the box.
void platform_notice(const char* title, const char* text) {
    std::fprintf(stderr, "%s: %s\n", title, text);
    if (sdl.window) SDL_HideWindow(sdl.window);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}

void platform_exit(int status) {
    if (sdl.renderer) SDL_DestroyRenderer(sdl.renderer);
    if (sdl.window) SDL_DestroyWindow(sdl.window);
    sdl.renderer = nullptr;
    sdl.window = nullptr;
    std::exit(status);
}
