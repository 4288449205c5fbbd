#include "app/QtTranslation.h"
#include "app/Startup.h"
#include "platform/core/Forms.h"

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    LoadQtTranslation(app);
    if (!StartUp(app.ExeName()))
        return 1;
    return app.Run();
}
