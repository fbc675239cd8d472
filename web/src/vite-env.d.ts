/// <reference types="vite/client" />

// Build settings, replaced at build time (vite.config.ts).
declare const __DEVELOPER_CODE__: string;
declare const __SUPPORT_EMAIL__: string;
declare const __CREATOR_NAME__: string;
declare const __CREATOR_URL__: string;
