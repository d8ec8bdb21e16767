// menu_nav_dump DVDDIR: prints the buttons of the first navigation pack of
// the DVD's main menu, read with libdvdread's nav_read, one line each:
// "button N: X0 Y0 X1 Y1 CMD" with the command's eight bytes in hex; and a
// line "palette: ..." with the menu's sixteen colours, and one with the
// highlight and action colours of button group 1.
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: menu_nav_dump DVDDIR\n");
        return 2;
    }
    dvd_reader_t* dvd = DVDOpen(argv[1]);
    if (dvd == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    dvd_file_t* menu = DVDOpenFile(dvd, 0, DVD_READ_MENU_VOBS);
    unsigned char block[DVD_VIDEO_LB_LEN];
    if (menu == nullptr || DVDReadBlocks(menu, 0, 1, block) != 1) {
        std::fprintf(stderr, "no menu VOB\n");
        return 1;
    }
    // The PCI packet follows the pack header (14 bytes) and the system
    // header (24): its data starts after the 6-byte packet header and the
    // sub-stream byte.
    if (block[0x26] != 0 || block[0x27] != 0 || block[0x28] != 1 || block[0x29] != 0xBF || block[0x2C] != 0) {
        std::fprintf(stderr, "the first block is not a navigation pack\n");
        return 1;
    }
    pci_t pci;
    navRead_PCI(&pci, block + 0x2D);
    std::printf("buttons: %d\n", pci.hli.hl_gi.btn_ns);
    std::printf("group 1 colours: %08x %08x\n", pci.hli.btn_colit.btn_coli[0][0], pci.hli.btn_colit.btn_coli[0][1]);
    for (int i = 0; i < pci.hli.hl_gi.btn_ns && i < 36; ++i) {
        const btni_t& b = pci.hli.btnit[i];
        std::printf("button %d: %u %u %u %u ", i + 1, b.x_start, b.y_start, b.x_end, b.y_end);
        for (int k = 0; k < 8; ++k)
            std::printf("%02x", b.cmd.bytes[k]);
        std::printf("\n");
    }
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    if (vmg != nullptr && vmg->pgci_ut != nullptr && vmg->pgci_ut->nr_of_lus > 0) {
        const pgc_t* pgc = vmg->pgci_ut->lu[0].pgcit->pgci_srp[0].pgc;
        std::printf("palette:");
        for (int i = 0; i < 16; ++i)
            std::printf(" %06x", pgc->palette[i] & 0xFFFFFF);
        std::printf("\n");
    }
    if (vmg != nullptr)
        ifoClose(vmg);
    DVDCloseFile(menu);
    DVDClose(dvd);
    return 0;
}
