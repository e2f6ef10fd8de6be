// A door on the public kit API alone, for the tests: each step waits for
// the caller and says what it got, so the test drives the menu, the
// choice, the key with a time-out, the window and the caller's time.
#include <lantra/kit.h>

#include <string>

int main(int argc, char** argv) {
    lantra::Door door(argc, argv);
    return door.run([](lantra::Door& d) {
        d.clearScreen();
        lantra::Menu menu;
        menu.title = "Probe";
        menu.add("Apples", 'A', 7).add("Bananas", 'b', 42);
        const int chosen = d.choose(menu);
        d.clearScreen();
        d.writeLine("chose " + std::to_string(chosen));
        d.write("Sure? ");
        d.writeLine(std::string("choice ") + d.readChoice("yN"));
        const auto none = d.readKey(std::chrono::milliseconds(300));
        d.writeLine(none ? "a key" : "no key in time");
        const lantra::Key key = d.readKey();
        d.writeLine(key == lantra::extendedKey(lantra::keys::kUp) ? "key up" : "another key");
        d.addMinutes(5);
        d.writeLine("minutes " + std::to_string(d.minutesLeft()));
        d.drawWindow("Box", 10, 8, 20, 4);
        d.moveTo(1, 20);
        d.writeLine(d.carrier() ? "carrier" : "no carrier");
        d.readKey();
        d.end();
    });
}
