// The texts of QWDESK's string table that the engine facade shows.
#include "qn/resource.h"

namespace {

const qn::res::String kFacadeStrings[] = {
    {20501, "Sorry"},
    {20504, "QUARN is executing\na previous request."},
    {20664, "Can not find QRNEXEC to run."},
    {20695, "Not In CQuarn Object"},
    {20696, "Critical Error"},
};
const qn::res::StringTable strings("QWDESK", kFacadeStrings);

}  // namespace
