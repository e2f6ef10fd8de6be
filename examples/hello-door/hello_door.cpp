// hello-door: a complete door on the Lantra kit. It greets the caller by
// name, shows the display file HELLO (HELLO.ANS, .AVT or .ASC, whichever
// the caller's terminal takes), asks for a line of text and says goodbye.
//
// A BBS starts it as   hello-door /bbs/node1/DOOR32.SYS
// (or in the node's directory, where it finds the drop file itself).
#include <lantra/kit.h>

int main(int argc, char** argv) {
    lantra::Door door(argc, argv);
    return door.run([](lantra::Door& d) {
        const lantra::Caller& caller = d.caller();
        d.clearScreen();
        d.writeLine("`F14:Hello, `F15:" + caller.name + "`F14:!");
        d.writeLine("`F7:You are on node " + std::to_string(caller.node) + " with " +
                    std::to_string(d.minutesLeft()) + " minutes left.");
        if (!caller.dropFile.empty()) d.writeLine("`F8:(The BBS said so in " + caller.dropFile + ".)");
        d.writeLine();

        if (!d.showFile("HELLO")) d.writeLine("`F8:(No HELLO display file here.)");

        d.write("`F11:Say something: `F15:");
        const std::string said = d.readLine(60);
        d.log(caller.name + " said: " + said);

        d.writeLine();
        d.writeLine("`F10:You said \"" + said + "\". Goodbye, " + caller.alias + "!`F7:");
    });
}
