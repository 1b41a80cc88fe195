#pragma once

namespace talvis {

class MainWindow;
struct AppContext;

// Creates the controllers that give the main window its behaviour, one block
// per subsystem, in the order the windows are created: the shell first (it
// sets context.window), then the register, the patient card (which creates
// PatientCardDialog), the caliper (which creates MeasurementWizard), reports and exchange.
// Controllers are children of the window and live as long as it.
void assemble(MainWindow &window, AppContext &context);

} // namespace talvis
