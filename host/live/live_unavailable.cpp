// kxhost live in a build without cpp-httplib or libpng: the command exists and says why it cannot run.
#include "command.h"
#include "host_error.h"

namespace kxhost {

Command addLiveCommand(CLI::App& app)
{
    CLI::App* sub = app.add_subcommand("live", "Watch the corrected camera and the detector in a browser");
    sub->allow_extras();
    return {sub, [](const HostSettings&) -> int {
                throw HostError(kExitLayerMissing, "live is not available: this kxhost was built without "
                                                   "cpp-httplib or libpng");
            }};
}

}  // namespace kxhost
