/*
 * Builds the About dialog: a version line, a drawn picture, and a header and body text in French
 * or English according to Setting_Language. Each text is kept as an array of lines or paragraphs
 * and joined into one string when shown. DBox_About handles the dialog's events. It fills every
 * control once at Init and ends the dialog on control 1, on control 2 or on close. App_About_Box
 * loads the layout and returns -1 when that fails, else what Dialog_Run returns.
 */
#include "app/debug/about_box.h"

#include <vector>

#include "app/config/settings.h"
#include "host/host.h"

namespace {

// Each separator line carries its own CR LF, like every header line, so the header is joined with
// nothing between its lines.
const char* const Dashes = "------------------------------------------------------------\r\n";

// The header: title, who and where, the contributors; in French also the thanks.
const char* const Header_French[] = {
    "    Brantlow - émulateur des Amstrad CPC, CPC Plus et GX4000\r\n",
    Dashes,
    "Auteur       : l'équipe de développement de Brantlow\r\n",
    "Contact      : le suivi des tickets du projet\r\n",
    "Site web     : la page du dépôt de Brantlow\r\n",
    Dashes,
    "Contributions :\r\n",
    " - relecture des circuits : CRTC, Gate Array et ASIC\r\n",
    " - essais sur machines réelles et disquettes d'origine\r\n",
    " - bancs de mesure du Z80, du PSG et du contrôleur disque\r\n",
    Dashes,
    "Merci à la communauté CPC, qui garde ces machines vivantes\r\n",
    "par ses programmes, ses documents et ses démonstrations :\r\n",
    " les auteurs de démos et de jeux,\r\n",
    " les archivistes des disquettes et des cassettes,\r\n",
    " les rédacteurs des documents techniques.\r\n",
    Dashes,
};
// Ends after the contributors: the English header has no thanks block.
const char* const Header_English[] = {
    "    Brantlow - an Amstrad CPC, CPC Plus and GX4000 emulator\r\n",
    Dashes,
    "Author       : the Brantlow development team\r\n",
    "Contact      : the project's issue tracker\r\n",
    "Web site     : the Brantlow repository page\r\n",
    Dashes,
    "Contributions:\r\n",
    " - chip reviews: CRTC, Gate Array and ASIC\r\n",
    " - trials on real machines and original disks\r\n",
    " - measuring rigs for the Z80, the PSG and the disk controller\r\n",
};

// Each paragraph is one string without line ends. Joined adds the breaks, and the control wraps
// the lines.
const char* const Body_French[] = {
    "Brantlow émule les Amstrad CPC 464, 664 et 6128, les CPC 464 Plus et 6128 Plus et la "
    "console GX4000. Il a été écrit pas à pas, circuit après circuit, en comparant chaque "
    "comportement à celui des machines réelles.",
    "Son but : un matériel fidèle, jusqu'au cycle de l'horloge de 16 MHz, et un usage simple "
    "et intuitif, sans réglage obligatoire pour démarrer.",
    "Brantlow peut être copié et transmis librement, sans modification et sans contrepartie.",
    "Les images ROM des machines restent la propriété de leurs ayants droit ; elles ne sont "
    "fournies que pour faire fonctionner l'émulateur.",
    "Le développement se poursuit : certains outils ne sont pas encore terminés. Les "
    "échanges ont lieu sur le forum du projet, dont l'adresse figure sur la page du dépôt.",
    "Vos suggestions et vos rapports d'anomalie sont les bienvenus : ils guident la suite "
    "du travail.",
    "Bonnes heures sur CPC !",
    "À bientôt.",
};
const char* const Body_English[] = {
    "Brantlow emulates the Amstrad CPC 464, 664 and 6128, the CPC 464 Plus and 6128 Plus and "
    "the GX4000 console. It was written step by step, one chip after another, checking each "
    "behaviour against the real machines.",
    "Its aim: faithful hardware, down to the cycle of the 16 MHz clock, and a plain, intuitive "
    "use, with nothing to set up before it starts.",
    "Brantlow may be copied and passed on freely, unmodified and free of charge.",
    "The machines' ROM images remain the property of their rights holders; they are supplied "
    "only so that the emulator can run.",
    "Development goes on: some tools are not finished yet. Discussion takes place on the "
    "project's forum, whose address is on the repository page.",
    "Your suggestions and fault reports are welcome: they steer the work ahead.",
    "Happy hours on the CPC!",
    "See you soon.",
};

// N is deduced from the array, so a line can be added or removed without changing any count.
template <size_t N>
std::string Joined(const char* const (&lines)[N], const char* after) {
  std::string text;
  // after is appended after every entry, the last one included. For example, {"a","b"} with
  // "\r\n\r\n" gives "a\r\n\r\nb\r\n\r\n".
  for (const char* line : lines) text += std::string(line) + after;
  return text;
}

// The picture: a small screen with the machine's colour stripes and the name.
host::Display_List Picture() {
  // Drawn in order, later fills covering earlier ones: a grey frame, a dark screen, three colour
  // stripes across it, and the name above them. Below come two grey blocks under the frame and the
  // caption at the bottom.
  host::Display_List d;
  const host::Color dark{0.08f, 0.08f, 0.20f}, ink{1.0f, 1.0f, 0.5f};
  d.Clear(host::Color{1, 1, 1});
  d.Fill_Rect(8, 8, 142, 112, host::Color{0.35f, 0.35f, 0.38f});
  d.Fill_Rect(16, 16, 134, 104, dark);
  d.Fill_Rect(16, 70, 134, 78, host::Color{0.85f, 0.10f, 0.10f});
  d.Fill_Rect(16, 80, 134, 88, host::Color{0.10f, 0.70f, 0.20f});
  d.Fill_Rect(16, 90, 134, 98, host::Color{0.15f, 0.30f, 0.90f});
  d.Text(16, 24, 134, 62, "Brantlow", host::Font{"Consolas", 18, true}, ink, host::Align::Center,
         host::Align::Center);
  d.Fill_Rect(60, 112, 90, 126, host::Color{0.35f, 0.35f, 0.38f});
  d.Fill_Rect(36, 126, 114, 134, host::Color{0.35f, 0.35f, 0.38f});
  d.Text(0, 136, 150, 150, "CPC  Plus  GX4000", host::Font{"Verdana", 10, false}, host::Color{0.3f, 0.3f, 0.3f},
         host::Align::Center, host::Align::Center);
  return d;
}

}  // namespace

// Built from App_Version_Text, the same text the configuration file stores as VERSION.
std::string App_About_Version_Line() { return std::string("Version ") + App_Version_Text + " - Octobre 2025"; }

std::string App_About_Header_Text(int language) {
  // Language 0 gives French; any other value gives English.
  return language == 0 ? Joined(Header_French, "") : Joined(Header_English, "");
}

std::string App_About_Body_Text(int language) {
  // Each paragraph is followed by an empty line.
  return language == 0 ? Joined(Body_French, "\r\n\r\n") : Joined(Body_English, "\r\n\r\n");
}

void App_About_Fill_Text(host::Window dialog) {
  // Only 0 selects French; any other Setting_Language value shows English.
  const int language = Setting_Language == 0 ? 0 : 1;
  host::Control_Set_Font(dialog, About_Header, host::Font{"Consolas", 13.3f, true});  // 10 points
  // Dark text on white for the header; the body below gets grey text on white.
  host::Control_Set_Colors(dialog, About_Header, 0x000000, 0xFFFFFF);
  host::Control_Set_Text(dialog, About_Header, App_About_Header_Text(language));
  host::Control_Set_Font(dialog, About_Body, host::Font{"Verdana", 10, false});  // 7.5 points
  host::Control_Set_Colors(dialog, About_Body, 0x646464, 0xFFFFFF);
  // A whole text is shown from its top: the first paragraph is what the user sees.
  host::Control_Set_Text(dialog, About_Body, App_About_Body_Text(language));
}

void DBox_About(const host::Event& e) {
  switch (e.type) {
    case host::Event_Type::Init:
      // Init is the only event that sets the controls' contents.
      host::Control_Set_Text(e.window, About_Version, App_About_Version_Line());
      host::Panel_Draw(e.window, About_Picture, Picture());
      // Written once here: a repaint never adds the paragraphs again.
      App_About_Fill_Text(e.window);
      break;
    case host::Event_Type::Command:
      // Controls 1 and 2 end the dialog and return their own id; other commands are ignored.
      if (e.control == 1 || e.control == 2) host::Dialog_End(e.window, e.control);
      break;
    // Closing the window returns 2, the same as control 2.
    case host::Event_Type::Close: host::Dialog_End(e.window, 2); break;
    default: break;
  }
}

int App_About_Box(host::Window owner) {
  const auto layout = host::Load_Dialog(About_Dialog);
  // No layout: nothing is shown and -1 is returned.
  if (!layout) return -1;
  return host::Dialog_Run(host::Spec_Of(*layout), DBox_About, owner);
}
