// Names of the program's skin resources: the eleven sheets the panel loads, the cursors it
// registers (with their cursor numbers) and the lower panel's three pictures. The win32 build's
// object library pp_skin_resources carries all of them (bitmaps as RT_BITMAP, cursors as
// RT_GROUP_CURSOR), named exactly as here.
#pragma once

namespace skinres {

// The sheets, in the order TWinampSkin loads them.
constexpr const char* kSheets[11] = {"MAIN",     "TITLEBAR", "CBUTTONS", "VOLUME",
                                     "NUMBERS",  "SHUFREP",  "BALANCE",  "POSBAR",
                                     "TEXT",     "PLAYPAUS", "MONOSTER"};

struct CursorResource {
  int number;          // application-wide cursor number
  const char* name;    // cursor resource name
};
// In registration order.
constexpr CursorResource kCursors[22] = {
    {6, "SONGNAME"}, {7, "WSWINBUT"}, {8, "WSMIN"},     {9, "WSPOSBAR"},  {10, "WSCLOSE"},
    {11, "WSNORMAL"}, {12, "MIN"},    {13, "EQCLOSE"},  {14, "EQSLID"},   {15, "EQTITLE"},
    {16, "EQNORMAL"}, {17, "PWSSIZE"}, {18, "PWSNORM"}, {19, "PWINBUT"},  {20, "PTBAR"},
    {21, "PCLOSE"},  {5, "NORMAL"},   {23, "PVSCROLL"}, {24, "VOLBAL"},   {25, "PSIZE"},
    {22, "CLOSE"},   {26, "POSBAR"}};

// The lower panel's pictures (24-bit bitmaps, RT_BITMAP).
constexpr const char* kVoteBackground = "VOTESKIN";          // 275 x 118
constexpr const char* kVoteButtons = "VOTEBUTTONS";          // 230 x 36: 10 cells 23 x 18, normal row y 0, lit row y 18
constexpr const char* kVoteScrollButtons = "VOTESCROLL";     // 14 x 14: up (0,0), up pressed (7,0), down (0,7), down pressed (7,7)

}  // namespace skinres
