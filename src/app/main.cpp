#include "app/my_app.h"
#include "run/process_setup.h"

#include <QApplication>

int main(int argc, char *argv[]) {
    // The program reads no command line: Qt is given the program name alone.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication app(qtArgc, argv);
    prepareProcessForRuns();
    return MyApp().run(app);
}
