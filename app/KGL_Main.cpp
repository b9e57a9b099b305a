/*
 * Passes the command line to RunKaplo, whose result becomes the exit status.
 */
#include "app/KGL_App.h"

int main(int argc, char** argv)
{
    return RunKaplo(argc, argv);
}
