// Entry of the chat card page.
import { host } from "./host";
import { startToast } from "./toast/index";

startToast(host);
