// The floor of an analog clock without a toolkit: one X window, a timerfd that fires every
// 500 ms, and on each new second the second hand drawn anew into a client-side image over a
// grey dial, sent as one PutImage per band of 16 rows that its old and new places cross.
//
//     tokei_xcb_floor [WIDTHxHEIGHT]
//
// No antialiasing, no fonts, no event loop but poll(): the least the X server and the process
// can be asked to do for a clock whose second hand moves.
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int BandRows = 16;
constexpr std::uint32_t Face = 0xffe0e0e0;
constexpr std::uint32_t Hand = 0xffff0000;
constexpr std::uint32_t Rim = 0xff000000;

struct TFloor {
    xcb_connection_t* Conn = nullptr;
    xcb_window_t Window = 0;
    xcb_gcontext_t Gc = 0;
    std::uint8_t Depth = 24;
    int Width = 200, Height = 160;
    std::vector<std::uint32_t> Pixels;
    int Second = -1;

    /// The hand's ends for a second, from the centre to 0.4 of the smaller side.
    void Ends(int S, double& X0, double& Y0, double& X1, double& Y1) const
    {
        const double A = (S * 6 - 90) * M_PI / 180;
        const double R = 0.4 * std::min(Width, Height);
        X0 = Width / 2.0;
        Y0 = Height / 2.0;
        X1 = X0 + std::cos(A) * R;
        Y1 = Y0 + std::sin(A) * R;
    }

    void Line(int S, std::uint32_t Colour)
    {
        double X0, Y0, X1, Y1;
        Ends(S, X0, Y0, X1, Y1);
        const int Steps = static_cast<int>(std::max(std::abs(X1 - X0), std::abs(Y1 - Y0))) + 1;
        for (int I = 0; I <= Steps; ++I) {
            const int X = static_cast<int>(X0 + (X1 - X0) * I / Steps);
            const int Y = static_cast<int>(Y0 + (Y1 - Y0) * I / Steps);
            if (X >= 0 && X < Width && Y >= 0 && Y < Height)
                Pixels[static_cast<size_t>(Y) * Width + X] = Colour;
        }
    }

    void Put(int X, int Y, int W, int H)
    {
        std::vector<std::uint32_t> Band(static_cast<size_t>(W) * H);
        for (int Row = 0; Row < H; ++Row)
            std::memcpy(&Band[static_cast<size_t>(Row) * W], &Pixels[static_cast<size_t>(Y + Row) * Width + X],
                        static_cast<size_t>(W) * 4);
        xcb_put_image(Conn, XCB_IMAGE_FORMAT_Z_PIXMAP, Window, Gc, static_cast<std::uint16_t>(W),
                      static_cast<std::uint16_t>(H), static_cast<std::int16_t>(X), static_cast<std::int16_t>(Y), 0,
                      Depth, static_cast<std::uint32_t>(Band.size() * 4), reinterpret_cast<const std::uint8_t*>(Band.data()));
    }

    /// One PutImage per band of rows the hand crosses at second S.
    void PutBands(int S)
    {
        double X0, Y0, X1, Y1;
        Ends(S, X0, Y0, X1, Y1);
        const int Top = std::max(0, static_cast<int>(std::floor(std::min(Y0, Y1))) - 1);
        const int Bottom = std::min(Height, static_cast<int>(std::ceil(std::max(Y0, Y1))) + 2);
        for (int Y = Top; Y < Bottom; Y += BandRows) {
            const int Rows = std::min(BandRows, Bottom - Y);
            // The hand's x within these rows; a level hand lies whole in its one band.
            double A = std::min(X0, X1), B = std::max(X0, X1);
            if (std::abs(Y1 - Y0) > 1e-9) {
                auto XAt = [&](double Row) { return X0 + (X1 - X0) * std::clamp((Row - Y0) / (Y1 - Y0), 0.0, 1.0); };
                A = std::min(XAt(Y), XAt(Y + Rows));
                B = std::max(XAt(Y), XAt(Y + Rows));
            }
            const int Left = std::max(0, static_cast<int>(std::floor(A)) - 1);
            const int Right = std::min(Width, static_cast<int>(std::ceil(B)) + 2);
            if (Right > Left)
                Put(Left, Y, Right - Left, Rows);
        }
    }

    void Tick()
    {
        const int S = static_cast<int>(std::time(nullptr) % 60);
        if (S == Second)
            return;
        if (Second >= 0)
            Line(Second, Face);
        Line(S, Hand);
        if (Second >= 0)
            PutBands(Second);
        PutBands(S);
        Second = S;
        xcb_flush(Conn);
    }

    void PaintAll()
    {
        for (int Y = 0; Y < Height; Y += BandRows)
            Put(0, Y, Width, std::min(BandRows, Height - Y));
        xcb_flush(Conn);
    }
};

} // namespace

int main(int argc, char** argv)
{
    TFloor F;
    if (argc > 1 && std::sscanf(argv[1], "%dx%d", &F.Width, &F.Height) != 2) {
        std::fprintf(stderr, "usage: tokei_xcb_floor [WIDTHxHEIGHT]\n");
        return 2;
    }
    F.Conn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(F.Conn)) {
        std::fprintf(stderr, "tokei_xcb_floor: cannot open the display\n");
        return 1;
    }
    xcb_screen_t* Screen = xcb_setup_roots_iterator(xcb_get_setup(F.Conn)).data;
    F.Depth = Screen->root_depth;
    F.Pixels.assign(static_cast<size_t>(F.Width) * F.Height, Face);
    // A black rim, drawn once, as the other floors have.
    const double RimRadius = 0.45 * std::min(F.Width, F.Height);
    for (int Step = 0; Step < 3600; ++Step) {
        const int X = static_cast<int>(F.Width / 2.0 + std::cos(Step * M_PI / 1800) * RimRadius);
        const int Y = static_cast<int>(F.Height / 2.0 + std::sin(Step * M_PI / 1800) * RimRadius);
        if (X >= 0 && X < F.Width && Y >= 0 && Y < F.Height)
            F.Pixels[static_cast<size_t>(Y) * F.Width + X] = Rim;
    }
    F.Window = xcb_generate_id(F.Conn);
    const std::uint32_t Values[] = {Face, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(F.Conn, XCB_COPY_FROM_PARENT, F.Window, Screen->root, 0, 0, static_cast<std::uint16_t>(F.Width),
                      static_cast<std::uint16_t>(F.Height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, Screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, Values);
    const char Title[] = "floor";
    xcb_change_property(F.Conn, XCB_PROP_MODE_REPLACE, F.Window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        sizeof Title - 1, Title);
    const char Class[] = "tokei_xcb_floor\0TokeiXcbFloor";
    xcb_change_property(F.Conn, XCB_PROP_MODE_REPLACE, F.Window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof Class, Class);
    // The benchmark finds a program's window by its _NET_WM_PID.
    const char PidName[] = "_NET_WM_PID";
    xcb_intern_atom_reply_t* Pid = xcb_intern_atom_reply(
        F.Conn, xcb_intern_atom(F.Conn, 0, sizeof PidName - 1, PidName), nullptr);
    if (Pid) {
        const std::uint32_t Own = static_cast<std::uint32_t>(getpid());
        xcb_change_property(F.Conn, XCB_PROP_MODE_REPLACE, F.Window, Pid->atom, XCB_ATOM_CARDINAL, 32, 1, &Own);
        std::free(Pid);
    }
    F.Gc = xcb_generate_id(F.Conn);
    const std::uint32_t GcValues[] = {0};
    xcb_create_gc(F.Conn, F.Gc, F.Window, XCB_GC_GRAPHICS_EXPOSURES, GcValues);
    xcb_map_window(F.Conn, F.Window);
    xcb_flush(F.Conn);

    const int Timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const itimerspec Half{{0, 500'000'000}, {0, 500'000'000}};
    timerfd_settime(Timer, 0, &Half, nullptr);
    pollfd Fds[] = {{xcb_get_file_descriptor(F.Conn), POLLIN, 0}, {Timer, POLLIN, 0}};
    for (;;) {
        if (poll(Fds, 2, -1) < 0)
            continue;
        if (Fds[0].revents) {
            while (xcb_generic_event_t* Event = xcb_poll_for_event(F.Conn)) {
                if ((Event->response_type & 0x7f) == XCB_EXPOSE)
                    F.PaintAll();
                std::free(Event);
            }
            if (xcb_connection_has_error(F.Conn))
                return 0;
        }
        if (Fds[1].revents) {
            std::uint64_t Expired = 0;
            if (read(Timer, &Expired, sizeof Expired) == sizeof Expired)
                F.Tick();
        }
    }
}
