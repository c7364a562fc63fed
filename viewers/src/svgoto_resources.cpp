// The go-to and search dialogs' templates, 2100 and 2101, registered under
// the library's name when it is loaded.
#include <iterator>

#include "qn/dialog.h"
#include "svgoto.h"

namespace qn::styled {
namespace {

using dlg::Kind;
// The two labels carry placeholders the dialog replaces.
const dlg::Control kGoto[] = {
    {svid::GOTO_MAX_LABEL, Kind::Label, "Max page 00000000"},
    {svid::GOTO_PROMPT_LABEL, Kind::Label, "Goto page:"},
    {svid::GOTO_EDIT, Kind::Edit, ""},
    {1, Kind::DefaultButton, "&OK"},
    {svid::CANCEL, Kind::Button, "&Cancel"},
};
const dlg::Control kSearch[] = {
    {svid::SEARCH_FOR_LABEL, Kind::Label, "Search &for:"},
    {svid::SEARCH_EDIT, Kind::Edit, ""},
    {svid::SEARCH_BACK, Kind::Button, "<<"},
    {svid::SEARCH_FORWARD, Kind::DefaultButton, ">>"},
    {svid::SEARCH_MATCH_CASE, Kind::Check, "Match Case"},
    {svid::SEARCH_FROM_TOP, Kind::Check, "Start search from &top"},
    {svid::SEARCH_NEXT_LABEL, Kind::Label, "Search Next"},
    {svid::CANCEL, Kind::Button, "Cancel"},
};
const dlg::Template kDialogs[] = {
    {"SVGOTO", "Goto Page", kGoto, std::size(kGoto), svid::GOTO_TEMPLATE},
    {"SVSEARCH", "Search", kSearch, std::size(kSearch), svid::SEARCH_TEMPLATE},
};
const dlg::TemplateTable dialogs(QN_MODULE_NAME, kDialogs);

}  // namespace
}  // namespace qn::styled
