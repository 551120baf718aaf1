#pragma once

class WaylandConnection;
struct zwlr_data_control_manager_v1;

// The compositor's clipboard-manager protocol: the standard ext_data_control_v1 where the
// compositor offers it, else its wlroots forerunner. The two differ only in their names, so the
// wlroots client code speaks to either once the manager is bound under the right name.
namespace DataControl {

// The manager, bound under whichever name the compositor knows; null when it offers neither.
// The caller owns it.
zwlr_data_control_manager_v1* bind(WaylandConnection& connection);
// Whether devices of the manager carry the primary selection too.
bool hasPrimarySelection(zwlr_data_control_manager_v1* manager);

} // namespace DataControl
