import { mountApp } from "./app/Root";
import { installSkeletonStyle } from "./app/skeletonStyle";
import "./index.css";

installSkeletonStyle(document);

const root = document.getElementById("root");
if (root) mountApp(root);
