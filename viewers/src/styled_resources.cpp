// QWVIEW2's compiled-in resources: menu 1000 of an own-window viewer
// (item 1017 "&Dralon" is inserted by each frame at creation) and the
// pop-up menu of a form control.  Registered under the module's name when
// the library is loaded.
#include "qn/menu.h"
#include "styled_ids.h"

namespace qn::styled {
namespace {

using menu::MF_POPUP;
using menu::MF_SEPARATOR;
const menu::TemplateItem kMenu[] = {
    {0, 0, "&File", MF_POPUP},
    {1, cmd::PRINT, "&Print...", 0},
    {1, cmd::SAVE_SELECTION, "&Save Selection...", 0},
    {1, 0, nullptr, MF_SEPARATOR},
    {1, cmd::CONTINUE, "&Continue", 0},
    {1, cmd::HOLD, "&Hold...", 0},
    {1, 0, nullptr, MF_SEPARATOR},
    {1, cmd::EXIT, "E&xit", 0},
    {1, cmd::EXIT_ALL, "Exit &All", 0},
    {0, 0, "&Edit", MF_POPUP},
    {1, cmd::COPY, "&Copy", 0},
    {1, cmd::SELECT_ALL, "Select &All", 0},
    {1, 0, nullptr, MF_SEPARATOR},
    {1, cmd::GOTO_LINE, "Goto &Line...", 0},
    {1, cmd::GOTO_PAGE, "Goto &Page...", 0},
    {1, cmd::FIND, "&Find...", 0},
    {0, 0, "&Window", MF_POPUP},
    {1, 0, "&Magnification", MF_POPUP},
    {2, cmd::ZOOM_25, "&25/%", 0},
    {2, cmd::ZOOM_50, "&50/%", 0},
    {2, cmd::ZOOM_75, "&75/%", 0},
    {2, cmd::ZOOM_NORMAL, "&Normal", 0},
    {2, cmd::ZOOM_150, "&150/%", 0},
    {2, cmd::ZOOM_200, "2&00/%", 0},
    {2, 0, nullptr, MF_SEPARATOR},
    {2, cmd::FIT_WINDOW, "&Fit In Window", 0},
    {2, cmd::FIT_LENGTH, "Fit &Length Window", 0},
    {2, cmd::FIT_WIDTH, "Fit &Width Window", 0},
    {1, 0, nullptr, MF_SEPARATOR},
    {1, cmd::TILE, "&Tile", 0},
    {1, cmd::CASCADE, "&Cascade", 0},
};
const menu::Template menu_template(kModule, kFrameMenu, kMenu);

}  // namespace
}  // namespace qn::styled
