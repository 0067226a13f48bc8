#pragma once

#include <QIcon>

// The panel's seven 32 x 32 button pictures, drawn by the program itself.
namespace buttonpictures {

QIcon start();
QIcon stop();
QIcon screenshot();
QIcon init();
QIcon draw();
QIcon exit();
QIcon nextStep();

} // namespace buttonpictures
