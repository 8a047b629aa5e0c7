#include "lib/startup.hpp"
#include "shell/gtk_platform.hpp"

int main()
{
    orvanta::GtkPlatform platform;
    return orvanta::run(platform);
}
