// Entry of the overlay page.
import { host } from "./host";
import { startOverlay } from "./overlay/index";

startOverlay(host);
