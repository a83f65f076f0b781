// salvor_port: started by the Erlang runtime as a port program; answers "inflate" requests
// on standard input and output until the input ends.
#include "Common/port/PortProgram.h"
#include "ports/salvor/SLVPortErl.h"

int main(int argc, char** argv)
{
    return runPortProgram<SLVPortErl>(argc, argv, 40, SLVPortErl::settings);
}
