// Control ids of the wizard and the folder chooser, named as the controls are.
// The program gives every control its id; the end-to-end driver finds
// controls by them.
#pragma once

namespace ids {

// The wizard (Tmainform).
inline constexpr int mainback = 100;
inline constexpr int pages = 101;
// The pages take 110 to 117. The controls of each page have a block further down that starts at a
// multiple of ten: 130 for the welcome page, 140 for the licence, up to 210 for the scope page.
inline constexpr int welcomepage = 110;
inline constexpr int licensepage = 111;
inline constexpr int destinationpage = 112;
inline constexpr int installingpage = 113;
inline constexpr int finishpage = 114;
inline constexpr int uninstallfinishpage = 115;
inline constexpr int passwordpage = 116;
inline constexpr int scopepage = 117;

// These four stand apart from the page blocks; their names carry no page.
inline constexpr int back = 120;
inline constexpr int next = 121;
inline constexpr int finish = 122;
inline constexpr int cancel = 123;

inline constexpr int welcomeimage = 130;
inline constexpr int welcometitle = 131;
inline constexpr int welcomelabel = 132;
inline constexpr int closeall = 133;
inline constexpr int clicknext1 = 134;

inline constexpr int licensetitle = 140;
inline constexpr int licenselabel = 141;
inline constexpr int license = 142;
inline constexpr int agree = 143;

inline constexpr int destinationimage = 150;
inline constexpr int destinationtitle = 151;
inline constexpr int installpathlabel = 152;
inline constexpr int installpath = 153;
inline constexpr int change = 154;
inline constexpr int clicknext2 = 155;
inline constexpr int desktopshortcut = 156;

inline constexpr int installingimage = 160;
inline constexpr int installingtitle = 161;
inline constexpr int installinglabel = 162;
inline constexpr int installprogress = 163;

inline constexpr int finishimage = 170;
inline constexpr int finishtitle = 171;
inline constexpr int finishlabel = 172;
inline constexpr int launch = 173;
inline constexpr int readme = 174;
inline constexpr int clickfinish = 175;

inline constexpr int uninstallfinishimage = 180;
inline constexpr int uninstallfinishtitle = 181;
inline constexpr int uninstallfinishlabel = 182;
// Takes a 2 because `clickfinish` is already 175 and all the ids share one namespace.
inline constexpr int clickfinish2 = 183;

inline constexpr int passwordimage = 190;
inline constexpr int passwordtitle = 191;
inline constexpr int passwordlabel = 192;
inline constexpr int password = 193;
inline constexpr int clicknext3 = 194;

// Starts at 210, not 200, because 200 to 203 belong to the folder chooser below.
inline constexpr int scopeimage = 210;
inline constexpr int scopetitle = 211;
inline constexpr int scopelabel = 212;
inline constexpr int allusers = 213;
inline constexpr int justme = 214;
inline constexpr int clicknext4 = 215;

// The folder chooser (Tdir).
inline constexpr int Panel1 = 200;
// choosedir.cpp pairs these four ids with sizes and captions in its kParts table.
inline constexpr int directory = 201;
inline constexpr int OK = 202;
// A second `cancel` would not compile beside the wizard's 123, hence the longer name here.
inline constexpr int dircancel = 203;  // named `cancel` in its own form

}  // namespace ids
