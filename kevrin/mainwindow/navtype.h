#pragma once

namespace VX {

// The navigation bar's buttons and the content pages they show.
namespace NavType {
enum Type : int {
    Schedule = 0,
    History = 1,
    ICloud = 2,
    Dev = 3,
    Menu = 4,
};
} // namespace NavType

} // namespace VX
