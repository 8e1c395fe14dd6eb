#include "app/Unit1.h"

int main()
{
    Application.Initialize();
    Application.SetDesktopFileName(QStringLiteral("org.tokei.Tokei"));
    Application.CreateForm(Form1);
    Application.Run();
    return 0;
}
